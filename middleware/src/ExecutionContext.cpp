#include "rtc/ExecutionContext.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>

#include <omniORB4/CORBA.h>

#include "rtc/DataFlowComponentBase.h"

namespace RTC {
namespace {

// Shared by all contexts of the process, so each new one draws the next id: 0, 1, 2 and so on.
std::atomic<int> nextContextId{0};

// One callback of `c` through the guard; the reason is set when it failed.
template <class F>
ReturnCode_t guarded(DataFlowComponentBase* c, F&& call, std::string* reason) {
  const CallbackOutcome outcome = runGuarded(c, call);
  if (outcome.code != RTC_OK) *reason = outcome.reason();
  return outcome.code;
}

}  // namespace

std::string CallbackOutcome::reason() const {
  if (threw) return what ? "threw: " + *what : "threw an exception";
  return given.empty() ? "returned an error" : "returned an error: " + given;
}

CallbackOutcome runGuarded(DataFlowComponentBase* c, const std::function<ReturnCode_t()>& callback) {
  CallbackOutcome outcome;
  c->takeErrorReason();  // a reason left from a callback that succeeded is stale
  try {
    outcome.code = callback();
  } catch (const std::exception& e) {
    outcome.threw = true;
    outcome.what = e.what();
  } catch (const CORBA::Exception& e) {
    outcome.threw = true;
    outcome.what = std::string("CORBA exception ") + e._name();
  } catch (...) {
    outcome.threw = true;
  }
  if (outcome.threw) outcome.code = RTC_ERROR;
  outcome.given = c->takeErrorReason();
  return outcome;
}

ExecutionContext::ExecutionContext() : id_(nextContextId.fetch_add(1)) {}
ExecutionContext::~ExecutionContext() = default;

void ExecutionContext::addComponent(DataFlowComponentBase* component) {
  std::lock_guard<std::mutex> lock(componentsMutex_);
  if (std::find(components_.begin(), components_.end(), component) == components_.end())
    components_.push_back(component);
  component->attachContext(this, id_);
}

void ExecutionContext::removeComponent(DataFlowComponentBase* component) {
  // Between cycles, on the context's thread: once this returns, no cycle
  // still holds the component.
  // Never withdrawn: the caller destroys the component next.
  submit(
      [this, component] {
        std::lock_guard<std::mutex> lock(componentsMutex_);
        components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
        return RTC_OK;
      },
      nullptr);
}

std::vector<DataFlowComponentBase*> ExecutionContext::components() const {
  // Returns a copy, so callers can run callbacks over it without holding componentsMutex_.
  std::lock_guard<std::mutex> lock(componentsMutex_);
  return components_;
}

ReturnCode_t ExecutionContext::activateComponent(DataFlowComponentBase* c, Outcome* outcome) {
  return submit([this, c] { return doActivate(c); }, outcome);
}

ReturnCode_t ExecutionContext::deactivateComponent(DataFlowComponentBase* c, Outcome* outcome) {
  return submit([this, c] { return doDeactivate(c); }, outcome);
}

ReturnCode_t ExecutionContext::resetComponent(DataFlowComponentBase* c, Outcome* outcome) {
  return submit([this, c] { return doReset(c); }, outcome);
}

void ExecutionContext::callbackFailed(DataFlowComponentBase* c, const char* callback, const char* reason) {
  c->logger().error("%s %s; the component goes to its error state", callback, reason);
  c->setState(LifeCycleState::Error);
  std::string ignored;
  guarded(
      c, [&] { return c->onAborting(id_); }, &ignored);
}

ReturnCode_t ExecutionContext::doActivate(DataFlowComponentBase* c) {
  if (c->state() != LifeCycleState::Inactive) return PRECONDITION_NOT_MET;
  c->configuration().applyPending();
  std::string reason;
  if (guarded(
          c, [&] { return c->onActivated(id_); }, &reason) != RTC_OK) {
    callbackFailed(c, "onActivated", reason.c_str());
    return RTC_ERROR;
  }
  c->setState(LifeCycleState::Active);
  return RTC_OK;
}

ReturnCode_t ExecutionContext::doDeactivate(DataFlowComponentBase* c) {
  if (c->state() != LifeCycleState::Active) return PRECONDITION_NOT_MET;
  std::string reason;
  if (guarded(
          c, [&] { return c->onDeactivated(id_); }, &reason) != RTC_OK) {
    callbackFailed(c, "onDeactivated", reason.c_str());
    return RTC_ERROR;
  }
  c->setState(LifeCycleState::Inactive);
  return RTC_OK;
}

ReturnCode_t ExecutionContext::doReset(DataFlowComponentBase* c) {
  if (c->state() != LifeCycleState::Error) return PRECONDITION_NOT_MET;
  std::string reason;
  if (guarded(
          c, [&] { return c->onReset(id_); }, &reason) != RTC_OK) {
    c->logger().error("onReset %s; the component stays in its error state", reason.c_str());
    return RTC_ERROR;
  }
  c->setState(LifeCycleState::Inactive);
  return RTC_OK;
}

void ExecutionContext::runPending() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    // Swapping the queue out lets the work run without requestMutex_, so others can queue
    // meanwhile; what they add waits for the next call.
    work.swap(requests_);
  }
  for (auto& w : work) w();
}

void ExecutionContext::runCycle() {
  runPending();
  for (DataFlowComponentBase* c : components()) {
    c->configuration().applyPending();
    std::string reason;
    switch (c->state()) {
      case LifeCycleState::Active:
        if (guarded(
                c, [&] { return c->onExecute(id_); }, &reason) != RTC_OK)
          callbackFailed(c, "onExecute", reason.c_str());
        break;
      case LifeCycleState::Error:
        guarded(
            c, [&] { return c->onError(id_); }, &reason);
        break;
      default: break;
    }
  }
  ++cycles_;
}

void ExecutionContext::runStartup() {
  for (DataFlowComponentBase* c : components()) {
    std::string reason;
    if (guarded(
            c, [&] { return c->onStartup(id_); }, &reason) != RTC_OK)
      c->logger().error("onStartup %s", reason.c_str());
  }
}

void ExecutionContext::runShutdown() {
  runPending();
  auto all = components();
  for (DataFlowComponentBase* c : all)
    if (c->state() == LifeCycleState::Active) doDeactivate(c);
  for (DataFlowComponentBase* c : all) {
    std::string reason;
    if (guarded(
            c, [&] { return c->onShutdown(id_); }, &reason) != RTC_OK)
      c->logger().error("onShutdown %s", reason.c_str());
  }
}

// ---------------------------------------------------------------------------

PeriodicExecutionContext::PeriodicExecutionContext(double hz) { setRate(hz); }

PeriodicExecutionContext::~PeriodicExecutionContext() { stop(); }

void PeriodicExecutionContext::start() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (running_) return;
  running_ = true;
  stopRequested_ = false;
  // Assigned under wakeMutex_, the lock under which submit compares thread_'s id with the
  // caller's.
  thread_ = std::thread([this] { loop(); });
}

void PeriodicExecutionContext::stop() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    if (!running_) return;
    stopRequested_ = true;
  }
  wake_.notify_all();
  // The join happens with wakeMutex_ released, because loop needs that mutex to see
  // stopRequested_. A call from the context's own thread skips it, as a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    running_ = false;
  }
  // A request queued while the thread was finishing would otherwise wait
  // for ever; with the thread gone it runs here, as later ones do.
  runPending();
}

// A request handed to the context's thread. Whoever moves it out of Queued
// first decides: the thread (to Running) or the caller giving up (to
// Withdrawn, after which the thread skips it).
struct PeriodicExecutionContext::Request {
  enum class State { Queued, Running, Withdrawn, Done };
  std::function<ReturnCode_t()> work;
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Queued;
  ReturnCode_t result = RTC_ERROR;
};

ReturnCode_t PeriodicExecutionContext::submit(std::function<ReturnCode_t()> work, Outcome* outcome) {
  // Done is preset and holds for every path except a timeout below, which replaces it with
  // Withdrawn or Pending.
  if (outcome) *outcome = Outcome::Done;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // Not running, or called from a callback on our own thread: run here.
    if (!running_ || stopRequested_ || std::this_thread::get_id() == thread_.get_id()) {
      return work();
    }
  }
  // Shared by the caller and the queued function, since a caller that gives up returns while the
  // thread may still use the request.
  auto request = std::make_shared<Request>();
  request->work = std::move(work);
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    requests_.emplace_back([request] {
      {
        std::lock_guard<std::mutex> lock(request->mutex);
        if (request->state == Request::State::Withdrawn) return;
        request->state = Request::State::Running;
      }
      // Runs without the request's mutex, so a caller whose wait times out can take it and read
      // the state.
      ReturnCode_t result = request->work();
      {
        std::lock_guard<std::mutex> lock(request->mutex);
        request->result = result;
        request->state = Request::State::Done;
      }
      request->changed.notify_all();
    });
  }
  { std::lock_guard<std::mutex> lock(wakeMutex_); }  // no wake-up lost between check and wait
  wake_.notify_all();
  std::unique_lock<std::mutex> lock(request->mutex);
  auto done = [&] { return request->state == Request::State::Done; };
  // A caller that passes no outcome could not learn of a withdrawal, so it waits without limit;
  // removeComponent relies on this.
  if (outcome == nullptr) {
    request->changed.wait(lock, done);
    return request->result;
  }
  // A context stuck in a long callback must not hang the caller for ever.
  if (request->changed.wait_for(lock, requestTimeout(), done)) return request->result;
  // Still Queued means the work will never run. Otherwise it has started and will finish, but its
  // result no longer reaches this caller, who gets RTC_ERROR either way.
  if (request->state == Request::State::Queued) {
    request->state = Request::State::Withdrawn;
    *outcome = Outcome::Withdrawn;
  } else {
    *outcome = Outcome::Pending;
  }
  return RTC_ERROR;
}

void PeriodicExecutionContext::loop() {
  using clock = std::chrono::steady_clock;
  runStartup();
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate()));
  auto hasRequests = [this] {
    std::lock_guard<std::mutex> lock(requestMutex_);
    return !requests_.empty();
  };
  auto deadline = clock::now();
  bool stopping = false;
  while (!stopping) {
    runCycle();
    // Cycles start on a fixed grid of periods from the first one, so that
    // late wake-ups never add up. After an overrun the slots already past
    // are skipped: no catch-up burst, and the grid keeps its phase.
    deadline += period;
    const auto now = clock::now();
    if (deadline <= now) deadline += ((now - deadline) / period + 1) * period;
    // Wait for the deadline, carrying out requests as they arrive.
    for (;;) {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wake_.wait_until(lock, deadline, [&] { return stopRequested_ || hasRequests(); });
      if (stopRequested_) {
        stopping = true;
        break;
      }
      lock.unlock();
      if (!hasRequests()) break;  // the deadline has come
      runPending();
    }
  }
  runShutdown();
}

// ---------------------------------------------------------------------------

SteppedExecutionContext::~SteppedExecutionContext() = default;

void SteppedExecutionContext::step(int cycles) {
  // Runs cycles on the caller's thread with no timing and does not look at running_; zero or a
  // negative count does nothing.
  for (int i = 0; i < cycles; ++i) runCycle();
}

void SteppedExecutionContext::start() {
  if (running_) return;
  running_ = true;
  runStartup();
}

void SteppedExecutionContext::stop() {
  if (!running_) return;
  // Cleared before the shutdown callbacks run, so a stop called from one of them returns at once
  // instead of shutting down twice.
  running_ = false;
  runShutdown();
}

}  // namespace RTC
