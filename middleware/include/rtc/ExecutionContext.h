// Execution contexts: what runs the components' callbacks.
//
// Every callback but onInitialize runs on the context's thread (for the
// stepped context, on the thread that steps it). Requests from other
// threads (activate, deactivate, reset, configuration changes) are carried
// out between cycles.
//
// A request waits for its turn at most requestTimeout(). One that has not
// started by then is withdrawn: it never runs, so a caller told that it
// failed is told the truth. One whose callback is already running cannot be
// taken back; it is reported pending and completes when the callback returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rtc/ReturnCode.h"

namespace RTC {

class DataFlowComponentBase;

// How one callback ended. The guard below is the one place that catches
// what a callback throws; the context runs every callback through it, and
// so does the component for onInitialize and onFinalize.
struct CallbackOutcome {
  ReturnCode_t code = RTC_OK;
  bool threw = false;
  // The text of an exception that has one (std::exception, CORBA).
  std::optional<std::string> what;
  // The reason the component gave with its error (failWith), if any.
  std::string given;
  // As the error line puts it: "returned an error[: REASON]",
  // "threw: TEXT" or "threw an exception".
  std::string reason() const;
};
CallbackOutcome runGuarded(DataFlowComponentBase* component, const std::function<ReturnCode_t()>& callback);

class ExecutionContext {
 public:
  ExecutionContext();
  virtual ~ExecutionContext();

  // Components run in the order they were added. Removal waits until no
  // cycle uses the component any more.
  void addComponent(DataFlowComponentBase* component);
  void removeComponent(DataFlowComponentBase* component);
  std::vector<DataFlowComponentBase*> components() const;

  // What became of a request: carried out (its code says how it went),
  // withdrawn unstarted after the timeout, or still running after it.
  enum class Outcome { Done, Withdrawn, Pending };
  // With `outcome`, waits at most the request timeout: RTC_ERROR, with
  // *outcome Withdrawn or Pending, when it passed. Without, waits until the
  // request is done (for one that must happen, such as the deactivation of
  // a component about to be deleted).
  ReturnCode_t activateComponent(DataFlowComponentBase* component, Outcome* outcome = nullptr);
  ReturnCode_t deactivateComponent(DataFlowComponentBase* component, Outcome* outcome = nullptr);
  ReturnCode_t resetComponent(DataFlowComponentBase* component, Outcome* outcome = nullptr);
  std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
  void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

  virtual void start() = 0;
  // Deactivates every active component, then calls onShutdown on each.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  double rate() const { return rate_; }
  void setRate(double hz) { rate_ = hz > 0 ? hz : rate_; }
  UniqueId id() const { return id_; }
  uint64_t cycles() const { return cycles_; }

 protected:
  // One cycle: pending requests, then onExecute (or onError) of each
  // component in order.
  void runCycle();
  void runStartup();
  void runShutdown();
  // Runs `work` on the context's thread and waits for it: at most the
  // request timeout when `outcome` is given (which it then fills), else
  // until it is done.
  virtual ReturnCode_t submit(std::function<ReturnCode_t()> work, Outcome* outcome) = 0;
  void runPending();

  std::mutex requestMutex_;
  std::deque<std::function<void()>> requests_;

  ReturnCode_t doActivate(DataFlowComponentBase* c);
  ReturnCode_t doDeactivate(DataFlowComponentBase* c);
  ReturnCode_t doReset(DataFlowComponentBase* c);
  void callbackFailed(DataFlowComponentBase* c, const char* callback, const char* reason);

  mutable std::mutex componentsMutex_;
  std::vector<DataFlowComponentBase*> components_;
  double rate_ = 100.0;
  UniqueId id_;
  uint64_t cycles_ = 0;
  std::chrono::milliseconds requestTimeout_{10000};
};

// A thread per context, running cycles at a fixed rate on absolute
// deadlines of the monotonic clock. After an overrun the next deadline is
// one period from now: no burst of catch-up cycles.
class PeriodicExecutionContext : public ExecutionContext {
 public:
  explicit PeriodicExecutionContext(double hz);
  ~PeriodicExecutionContext() override;
  void start() override;
  void stop() override;
  bool isRunning() const override { return running_; }

 protected:
  ReturnCode_t submit(std::function<ReturnCode_t()> work, Outcome* outcome) override;

 private:
  struct Request;
  void loop();
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool stopRequested_ = false;
};

// Runs one cycle each time step() is called, on the caller's thread; for
// tests, so that nothing depends on timing.
class SteppedExecutionContext : public ExecutionContext {
 public:
  SteppedExecutionContext() = default;
  ~SteppedExecutionContext() override;
  void step(int cycles = 1);
  void start() override;
  void stop() override;
  bool isRunning() const override { return running_; }

 protected:
  ReturnCode_t submit(std::function<ReturnCode_t()> work, Outcome* outcome) override {
    if (outcome) *outcome = Outcome::Done;
    return work();
  }

 private:
  bool running_ = false;
};

}  // namespace RTC
