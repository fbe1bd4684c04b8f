// The motor driver against a controller library that fails: every call of
// every kind, once and for good, at each of its occurrences in a run of
// set-up, driving, deactivation, re-activation and shutdown. Whatever
// fails, the run ends (nothing waits on the controller), the component
// stays in a lifecycle state, and a robot that was set moving is commanded
// to stop at deactivation and at shutdown wherever the controller still
// takes the command.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dravone.h"
#include "rtc/testing/Harness.h"
#include "support/temp_folder.h"
#include "svm_testing.h"

using svm_testing::Call;

namespace {

constexpr int64_t kMillisecond = 1000000;

// A working directory holding "Dravone.conf" and the device it names, and
// a setserial on PATH that does nothing: the driver runs it on every
// opening, and the real one is no part of this test.
class Workspace {
 public:
  Workspace() {
    std::filesystem::create_directory(m_folder.file("bin"));
    support::writeFile(m_folder.file("bin/setserial"), "#!/bin/sh\nexit 0\n");
    ::chmod(m_folder.file("bin/setserial").c_str(), 0755);
    support::writeFile(m_folder.file("ttyFAKE0"), "");
    support::writeFile(m_folder.file("Dravone.conf"),
                       "conf.default.DeviceFileName: " + m_folder.file("ttyFAKE0") + "\n");
    const char* path = std::getenv("PATH");
    m_previousPath = path != nullptr ? path : "";
    ::setenv("PATH", m_folder.file("bin").c_str(), 1);
  }
  ~Workspace() { ::setenv("PATH", m_previousPath.c_str(), 1); }

 private:
  support::WorkingFolder m_folder{"rtc-faults-"};
  std::string m_previousPath;
};

struct Fault {
  Call call;
  int times;  // 1: once; -1: from then on
  int skip;   // calls of that kind that work before it
};

std::string describe(const Fault& f) {
  return std::string(svm_testing::callName(f.call)) + (f.times < 0 ? " failing for good" : " failing once") +
         " after " + std::to_string(f.skip) + " working calls";
}

Kesh::TimedVelocity2D forward() {
  Kesh::TimedVelocity2D v{};
  v.data.vx = 0.3;
  v.data.va = 0.2;
  return v;
}

bool isStop(const svm_testing::CallRecord& r) { return r.velocity[0] == 0 && r.velocity[1] == 0; }

// What a stretch of the run asked of the controller.
struct Stretch {
  bool movedIt = false;    // a non-zero command was taken
  bool stopTried = false;  // a zero command was sent after the last non-zero one
  int lastStopResult = 0;  // result of that zero command
};

Stretch summarise(const std::vector<svm_testing::CallRecord>& calls) {
  Stretch s;
  for (const auto& r : calls) {
    if (r.call != Call::SetVeloc) continue;
    if (!isStop(r) && r.result == 0) {
      s.movedIt = true;
      s.stopTried = false;
    } else if (isStop(r)) {
      s.stopTried = true;
      s.lastStopResult = r.result;
    }
  }
  return s;
}

// Checks that a robot set moving in `calls` was told to stop and, unless
// that very command was refused, stands commanded at zero.
void expectStopped(const std::vector<svm_testing::CallRecord>& calls, bool movingBefore, const char* when,
                   const Fault& f) {
  const Stretch s = summarise(calls);
  const svm_testing::State st = svm_testing::state();
  const bool moving = s.movedIt || movingBefore;
  if (!moving) return;
  EXPECT_TRUE(s.stopTried) << when << ": no stop sent, with " << describe(f);
  if (s.stopTried && s.lastStopResult == 0) {
    EXPECT_EQ(st.command[0], 0) << when << ", " << describe(f);
    EXPECT_EQ(st.command[1], 0) << when << ", " << describe(f);
  }
}

bool inLifecycle(RTC::LifeCycleState s) {
  return s == RTC::LifeCycleState::Inactive || s == RTC::LifeCycleState::Active || s == RTC::LifeCycleState::Error;
}

// One run under `f` (no fault when f.times is 0): set-up, five driving
// cycles, deactivation, re-activation, three cycles, shutdown. Returns how
// often each kind was called.
std::map<Call, int> run(const Fault& f) {
  svm_testing::reset();
  svm_testing::useSteppedClock();
  if (f.times != 0) svm_testing::injectFault(f.call, -1, f.times, f.skip);
  std::map<Call, int> counts;
  auto count = [&counts] {
    for (const auto& r : svm_testing::calls()) ++counts[r.call];
  };

  bool movingAtDeactivation = false;
  {
    auto harness = std::make_unique<RTC::testing::Harness>();
    RTC::DataFlowComponentBase* c = harness->create(DravoneInit, "Dravone");
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return counts;
    auto in = harness->feed<Kesh::TimedVelocity2D>(c, "InTargetVelocity");
    auto drive = [&](int cycles) {
      for (int i = 0; i < cycles; ++i) {
        in->write(forward());
        svm_testing::advanceClock(kMillisecond);
        harness->step(c);
        EXPECT_TRUE(inLifecycle(c->state())) << describe(f);
      }
    };
    harness->activate(c);
    drive(5);
    harness->deactivate(c);
    const Stretch first = summarise(svm_testing::calls());
    expectStopped(svm_testing::calls(), false, "deactivation", f);
    movingAtDeactivation = first.movedIt && !first.stopTried;
    count();

    svm_testing::clearCalls();
    harness->activate(c);
    drive(3);
    harness.reset();  // shutdown as the manager does it
  }
  expectStopped(svm_testing::calls(), movingAtDeactivation, "shutdown", f);
  count();
  // Shutdown closes what was opened, unless closing is what fails.
  if (f.call != Call::Close || f.times == 0) {
    EXPECT_FALSE(svm_testing::state().open) << describe(f);
  }
  return counts;
}

}  // namespace

TEST(ControllerFaults, EveryCallFailingOnceOrForGoodStopsTheRobotWhereTheControllerAnswers) {
  Workspace workspace;
  RTC::testing::LogCapture quiet;  // the driver logs every failure
  // How often each kind is called in a run without faults.
  std::map<Call, int> perRun = run(Fault{Call::Open, 0, 0});
  ASSERT_GT(perRun[Call::SetVeloc], 8);  // the run drives: eight cycles and the stops
  ASSERT_EQ(perRun[Call::Open], 1);

  const Call kinds[] = {Call::Open,       Call::SetConfig, Call::SetParam, Call::SetMode, Call::ReadParam,
                        Call::ReadConfig, Call::GetPosit,  Call::SetVeloc, Call::Close};
  int scenarios = 0;
  for (Call kind : kinds) {
    for (int times : {1, -1}) {
      // Up to one past the last call of the kind: the fault never strikes.
      for (int skip = 0; skip <= perRun[kind]; ++skip) {
        run(Fault{kind, times, skip});
        ++scenarios;
      }
    }
  }
  EXPECT_GT(scenarios, 40);
  ::testing::Test::RecordProperty("scenarios", scenarios);
}
