/*
 * Takes components through creation, activation, cycles, errors, reset and shutdown, and checks
 * the resulting states, callback order and error lines. The components misbehave on request:
 * creation strings such as "Probe?fail_init=1" set what they read as properties, and public fields
 * change them later. Most tests advance a context by explicit steps through the harness, so cycle
 * counts are exact. The signal and timeout tests instead let contexts run by themselves, and
 * synchronise through a pipe or by polling atomics.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "rtc/testing/Harness.h"

namespace {

// Records its callbacks; misbehaves on request.
class Probe : public RTC::DataFlowComponentBase {
 public:
  explicit Probe(RTC::Manager* m) : DataFlowComponentBase(m) { ++alive; }
  ~Probe() override { --alive; }
  RTC::ReturnCode_t onInitialize() override {
    // The default -1 never matches in a test, because the count in onExecute starts at 1;
    // "conf.default.throw_at" in a creation string overrides it.
    bindParameter("throw_at", throwAt, "-1");
    return getProperties().getProperty("fail_init") == "1" ? RTC::RTC_ERROR : RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override { return note("onActivated"); }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(deactivateStallMs.load()));
    return note("onDeactivated");
  }
  RTC::ReturnCode_t onShutdown(RTC::UniqueId) override { return note("onShutdown"); }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) override { return note("onAborting"); }
  RTC::ReturnCode_t onReset(RTC::UniqueId) override { return note("onReset"); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    // The throwing cycle is counted too. With throw_at=2, cycle 1 passes and cycle 2 throws with
    // executed at 2. Reset does not clear the count, so the next cycle is number 3 and passes.
    if (++executed == throwAt) throw std::runtime_error("boom");
    if (executeStallMs > 0) {
      stalling = true;
      // The exchange reads the stall and clears it in one step, so a single cycle is long and the
      // ones after it run normally. The stalling flag brackets the sleep to tell the test thread
      // that the cycle is under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(executeStallMs.exchange(0)));
      stalling = false;
    }
    return RTC::RTC_OK;
  }
  // onInitialize and onExecute do not come through here, so the record holds lifecycle transitions
  // only and can be compared as a whole, however many cycles ran. The flush lets a reader at the
  // other end of a pipe see each line as it happens.
  RTC::ReturnCode_t note(const char* what) {
    calls += std::string(what) + " ";
    if (out) {
      std::fprintf(out, "%s\n", what);
      std::fflush(out);
    }
    return RTC::RTC_OK;
  }
  int throwAt = -1;
  std::atomic<int> executed{0};
  std::atomic<int> executeStallMs{0};  // the next cycle is busy this long
  std::atomic<int> deactivateStallMs{0};
  std::atomic<bool> stalling{false};
  std::string calls;
  FILE* out = nullptr;
  // Static, so that it can still be read once the instances are deleted; tests use it to prove the
  // destruction.
  static int alive;
};
int Probe::alive = 0;

// Keys and values alternate. The limit of 2 is relied upon: one test needs two instances side by
// side, another expects the third creation to fail.
const char* const probeProfile[] = {"implementation_id", "Probe", "type_name", "Probe", "max_instance", "2", ""};
void ProbeInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(probeProfile), RTC::Create<Probe>, RTC::Delete<Probe>);
}

}  // namespace

TEST(Lifecycle, InitialisationFailureGivesNullAndDeletesTheInstance) {
  RTC::testing::Harness h;
  EXPECT_EQ(h.create(ProbeInit, "Probe?fail_init=1"), nullptr);
  EXPECT_EQ(Probe::alive, 0);
  EXPECT_TRUE(h.manager().components().empty());
}

TEST(Lifecycle, InstanceNamesAndMaxInstance) {
  RTC::testing::Harness h;
  auto* a = h.create(ProbeInit, "Probe");
  auto* b = h.create(ProbeInit, "Probe?instance_name=second");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getInstanceName(), "Probe0");
  EXPECT_EQ(b->getInstanceName(), "second");
  EXPECT_EQ(h.create(ProbeInit, "Probe"), nullptr);  // max_instance 2
  EXPECT_EQ(h.manager().createComponent("Nothing"), nullptr);
}

TEST(Lifecycle, AThrowingCallbackSendsOnlyThatComponentToErrorAndResetRecovers) {
  RTC::testing::Harness h;
  auto* bad = static_cast<Probe*>(h.create(ProbeInit, "Probe?conf.default.throw_at=2"));
  auto* good = static_cast<Probe*>(h.create(ProbeInit, "Probe"));
  // Both components join one context, so stepping through bad also runs good: four steps give good
  // four cycles, while bad stops at its second.
  ASSERT_TRUE(h.manager().joinContext(bad, "shared"));
  ASSERT_TRUE(h.manager().joinContext(good, "shared"));
  h.activate(bad);
  h.activate(good);
  h.step(bad, 4);
  EXPECT_EQ(bad->state(), RTC::LifeCycleState::Error);
  EXPECT_EQ(bad->executed, 2);
  EXPECT_EQ(good->state(), RTC::LifeCycleState::Active);
  EXPECT_EQ(good->executed, 4);
  EXPECT_NE(bad->calls.find("onAborting"), std::string::npos);
  EXPECT_EQ(h.reset(bad), RTC::RTC_OK);
  EXPECT_EQ(bad->state(), RTC::LifeCycleState::Inactive);
  EXPECT_EQ(h.activate(bad), RTC::RTC_OK);
  h.step(bad);
  EXPECT_EQ(bad->state(), RTC::LifeCycleState::Active);
}

namespace {

// Fails its callbacks with the reasons it is given.
class Explainer : public RTC::DataFlowComponentBase {
 public:
  explicit Explainer(RTC::Manager* m) : DataFlowComponentBase(m) {}
  RTC::ReturnCode_t onInitialize() override {
    if (getProperties().getProperty("fail_init") == "1") return failWith("no table in /etc/explainer");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    return activateReason.empty() ? RTC::RTC_OK : failWith(activateReason);
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (++executed == 1) {
      failWith("thought better of it");  // but succeeds: the reason must not linger
      return RTC::RTC_OK;
    }
    return RTC::RTC_ERROR;  // no reason given
  }
  std::string activateReason;
  int executed = 0;
};

const char* const explainerProfile[] = {"implementation_id", "Explainer", "type_name", "Explainer",
                                        "max_instance",      "2",         ""};
void ExplainerInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(explainerProfile), RTC::Create<Explainer>, RTC::Delete<Explainer>);
}

}  // namespace

TEST(Lifecycle, TheReasonGivenWithAnErrorIsInTheErrorLineAndOnlyThere) {
  RTC::testing::Harness h;
  RTC::testing::LogCapture log(RTC::Logger::ERROR);
  EXPECT_EQ(h.create(ExplainerInit, "Explainer?fail_init=1"), nullptr);
  auto* c = static_cast<Explainer*>(h.create(ExplainerInit, "Explainer"));
  ASSERT_NE(c, nullptr);

  c->activateReason = "/dev/ttyUSB0: cannot open: No such file or directory";
  EXPECT_EQ(h.activate(c), RTC::RTC_ERROR);
  ASSERT_EQ(h.reset(c), RTC::RTC_OK);
  c->activateReason.clear();
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // Two cycles are needed: the first sets a reason and succeeds, the second fails without one. A
  // reason kept from the first would appear in the second's error line.
  h.step(c, 2);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);

  const std::vector<std::string> component = {
      "cannot create Explainer0: onInitialize returned an error: no table in /etc/explainer",
      "onActivated returned an error: /dev/ttyUSB0: cannot open: No such file or directory; "
      "the component goes to its error state",
      "onExecute returned an error; the component goes to its error state",
  };
  std::vector<std::string> seen;
  // The rfind at position 0 is a prefix test, so it matches "Explainer0" as well. Comparing the
  // whole list afterwards catches extra, missing and reordered lines alike.
  for (const auto& line : log.lines())
    if (line.name.rfind("Explainer", 0) == 0 || line.name == "manager") seen.push_back(line.message);
  EXPECT_EQ(seen, component);
}

namespace {

// Throws from the callback named by "throw_in", what "throw_kind" says.
class Thrower : public RTC::DataFlowComponentBase {
 public:
  explicit Thrower(RTC::Manager* m) : DataFlowComponentBase(m) {}
  RTC::ReturnCode_t onInitialize() override { return maybeThrow("onInitialize"); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override { return maybeThrow("onExecute"); }
  RTC::ReturnCode_t onFinalize() override { return maybeThrow("onFinalize"); }

 private:
  // The properties are read at each call, so one class serves every row of the table. Any kind
  // other than "std" or "corba" throws an int, which no handler for std::exception would catch.
  RTC::ReturnCode_t maybeThrow(const char* callback) {
    if (getProperties().getProperty("throw_in") != callback) return RTC::RTC_OK;
    const std::string kind = getProperties().getProperty("throw_kind");
    if (kind == "std") throw std::runtime_error("boom");
    if (kind == "corba") throw CORBA::BAD_PARAM();
    throw 7;
  }
};

const char* const throwerProfile[] = {"implementation_id", "Thrower", "type_name", "Thrower", "max_instance", "9", ""};
void ThrowerInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(throwerProfile), RTC::Create<Thrower>, RTC::Delete<Thrower>);
}

}  // namespace

// Whatever a callback throws, one guard catches it: the component fails,
// one error line says what was thrown, and the process goes on.
TEST(Lifecycle, WhatACallbackThrowsIsCaughtOnceAndNamedInOneLine) {
  struct Case {
    const char* callback;
    const char* kind;
    const char* line;
  } cases[] = {
      {"onInitialize", "std", "cannot create Thrower0: onInitialize threw: boom"},
      {"onInitialize", "other", "cannot create Thrower0: onInitialize threw"},
      {"onExecute", "std", "onExecute threw: boom; the component goes to its error state"},
      {"onExecute", "corba", "onExecute threw: CORBA exception BAD_PARAM; the component goes to its error state"},
      {"onExecute", "other", "onExecute threw an exception; the component goes to its error state"},
      {"onFinalize", "std", "onFinalize threw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.callback) + " " + c.kind);
    RTC::testing::LogCapture log(RTC::Logger::ERROR);
    {
      // The harness lives in an inner scope, because onFinalize runs when it is torn down. The log
      // capture outlives it and so still receives that line before the comparison.
      RTC::testing::Harness h;
      const std::string creation = std::string("Thrower?throw_in=") + c.callback + "&throw_kind=" + c.kind;
      RTC::DataFlowComponentBase* t = h.create(ThrowerInit, creation.c_str());
      if (std::string(c.callback) == "onInitialize") {
        EXPECT_EQ(t, nullptr);
      } else {
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(h.activate(t), RTC::RTC_OK);
        h.step(t);
        EXPECT_EQ(t->state(),
                  std::string(c.callback) == "onExecute" ? RTC::LifeCycleState::Error : RTC::LifeCycleState::Active);
      }
    }
    std::vector<std::string> seen;
    for (const auto& line : log.lines())
      if (line.name.rfind("Thrower", 0) == 0 || line.name == "manager") seen.push_back(line.message);
    EXPECT_EQ(seen, std::vector<std::string>{c.line});
  }
}

TEST(Lifecycle, ShutdownDeactivatesThenShutsDownAndDestroys) {
  RTC::testing::Harness h;
  auto* p = static_cast<Probe*>(h.create(ProbeInit, "Probe"));
  h.activate(p);
  std::string calls;
  p->out = nullptr;
  // Copy the record just before destruction through onShutdown's effect.
  h.manager().contextOf(p)->stop();
  // Copied now because shutdownComponents deletes p.
  calls = p->calls;
  EXPECT_EQ(calls, "onActivated onDeactivated onShutdown ");
  h.manager().shutdownComponents();
  EXPECT_EQ(Probe::alive, 0);
}

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal closed) all stop a
// program in order: deactivation is what commands the motors to zero.
TEST(Lifecycle, AStopSignalInAProgramDeactivatesThenShutsDownAndReturns) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      // Static, so that the lambda below can use it without a capture. The parent never runs this
      // line, so each forked child opens its own pipe end.
      static FILE* out = fdopen(fds[1], "w");
      char arg0[] = "probe", o[] = "-o", act[] = "manager.components.activate:all";
      char* argv[] = {arg0, o, act, nullptr};
      RTC::Manager* m = RTC::Manager::init(3, argv);
      m->setModuleInitProc([](RTC::Manager* mgr) {
        ProbeInit(mgr);
        // Set while the module initialises, before activation, so that "onActivated" already
        // reaches the pipe.
        static_cast<Probe*>(mgr->createComponent("Probe"))->out = out;
      });
      m->activateManager();
      m->runManager(false);
      std::fprintf(out, "returned\n");
      std::fflush(out);
      // Leaves without the exit handlers and static destructors of the forked test program; stdio
      // is not flushed either, hence the explicit flush before.
      _exit(0);
    }
    // While the parent held this write end open, the reading loop below would never see the end of
    // the file.
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    char line[64];
    // Waiting for this line makes sure that the component is active before the signal is sent;
    // otherwise there might be nothing to deactivate.
    ASSERT_NE(fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "onActivated\n");
    kill(pid, sig);
    std::string rest;
    while (fgets(line, sizeof line, in)) rest += line;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(rest, "onDeactivated\nonShutdown\nreturned\n");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(in);
  }
}

namespace {
template <class Condition>
bool eventually(Condition condition, double seconds = 10) {
  // By default 1000 tries, 10 ms apart, about 10 seconds. The check after the loop covers a
  // condition that came true during the last sleep.
  for (int i = 0; i < seconds * 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}
}  // namespace

// A request that times out is withdrawn while it has not started, so it
// never runs after its caller was told it failed; one whose callback is
// already running is reported pending and completes.
TEST(Lifecycle, ATimedOutRequestIsWithdrawnOrReportedPendingThenDone) {
  RTC::Manager manager;
  ProbeInit(&manager);
  auto* p = static_cast<Probe*>(manager.createComponent("Probe"));
  ASSERT_NE(p, nullptr);
  // From here cycles run concurrently with the test thread, which is why Probe's counters and
  // stalls are atomic.
  manager.startContexts();
  RTC::ExecutionContext* ec = manager.contextOf(p);
  ec->setRequestTimeout(std::chrono::milliseconds(300));
  using Outcome = RTC::ExecutionContext::Outcome;
  // Starts as Pending so that Done below can only have been written by the call.
  Outcome outcome = Outcome::Pending;
  ASSERT_EQ(ec->activateComponent(p, &outcome), RTC::RTC_OK);
  EXPECT_EQ(outcome, Outcome::Done);

  p->executeStallMs = 1500;
  // The request must arrive while a cycle is busy: it gives up after 300 ms of a 1500 ms stall,
  // before its callback could start, and is therefore withdrawn.
  ASSERT_TRUE(eventually([&] { return p->stalling.load(); }));
  EXPECT_EQ(ec->deactivateComponent(p, &outcome), RTC::RTC_ERROR);
  EXPECT_EQ(outcome, Outcome::Withdrawn);
  ASSERT_TRUE(eventually([&] { return !p->stalling.load(); }));
  const int after = p->executed;
  // Five further cycles give a request wrongly left in the queue time to run; the state and the
  // record then show that it did not.
  ASSERT_TRUE(eventually([&] { return p->executed >= after + 5; }));
  EXPECT_EQ(p->state(), RTC::LifeCycleState::Active);
  EXPECT_EQ(p->calls, "onActivated ");

  // This time the callback itself is slow. The request has started when its 300 ms run out, so it
  // can no longer be withdrawn and completes later.
  p->deactivateStallMs = 1500;
  EXPECT_EQ(ec->deactivateComponent(p, &outcome), RTC::RTC_ERROR);
  EXPECT_EQ(outcome, Outcome::Pending);
  EXPECT_TRUE(eventually([&] { return p->state() == RTC::LifeCycleState::Inactive; }));
  EXPECT_EQ(p->calls, "onActivated onDeactivated ");
  p->deactivateStallMs = 0;
  manager.shutdownComponents();
}
