/*
 * Drives step_mode with a clock set by hand, so that each limit can be met to the microsecond, and
 * checks the messages, modes and timer starts that follow. One MonitorState is carried through a
 * whole sequence, so the order of the steps in a test matters. The real steady clock and the
 * choice of output pair are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "monitor_modes.h"

using namespace sorvik;

namespace {

// A clock that the test sets; counts its readings.
struct FakeClock {
  std::int64_t now = 0;
  int reads = 0;
  // The function returned points back to this object: it sees later changes of now, and the
  // FakeClock must outlive it and stay in place.
  Clock clock() {
    return [this] {
      ++reads;
      return now;
    };
  }
};

// Makes silence comparable as an empty string, and has messages compared by content, not by
// pointer.
std::string text(const char* message) { return message == nullptr ? "" : message; }

constexpr std::int64_t kSecond = 1000000;

}  // namespace

TEST(MonitorModes, AskWaitAvoidAndAskAgain) {
  FakeClock t;
  t.now = 5 * kSecond;
  MonitorState s;
  // Blocked from the start: stays initial, silent.
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "");
  EXPECT_EQ(s.monitorMode, MONITOR_INITIAL);
  EXPECT_EQ(text(step_mode(s, false, 1.0, t.clock())), "");
  EXPECT_EQ(s.monitorMode, MONITOR_CLEAR);
  // Neither a blocked front in the initial mode nor a clear front reads the clock, so no wait has
  // started.
  EXPECT_EQ(t.reads, 0);

  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "どいてください\n");
  EXPECT_EQ(s.monitorMode, MONITOR_ASKED);
  EXPECT_EQ(s.waitStart, 5 * kSecond);
  t.now += kSecond / 2;
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "");
  EXPECT_EQ(s.monitorMode, MONITOR_WAITING);
  t.now = 6 * kSecond;  // exactly the wait: not yet
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "");
  EXPECT_EQ(s.monitorMode, MONITOR_WAITING);
  t.now += 1;
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "回避します\n");
  EXPECT_EQ(s.monitorMode, MONITOR_AVOIDING);
  EXPECT_EQ(s.waitStart, 6 * kSecond + 1);

  // The avoid phase counts from its own start at 6000001, not from the first request, so its limit
  // is 10000001.
  t.now += 4 * kSecond;  // exactly waittime + 3 s
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "");
  EXPECT_EQ(s.monitorMode, MONITOR_AVOIDING);
  t.now += 1;
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "いい加減どいてください\n");
  EXPECT_EQ(s.monitorMode, MONITOR_CLEAR);
  EXPECT_EQ(s.waitStart, 6 * kSecond + 1);  // unchanged
  // The front is still blocked, so the very next step begins a new round.
  EXPECT_EQ(text(step_mode(s, true, 1.0, t.clock())), "どいてください\n");
  EXPECT_EQ(s.monitorMode, MONITOR_ASKED);
}

TEST(MonitorModes, AClearFrontEndsAnyPhaseSilently) {
  FakeClock t;
  for (int mode : {MONITOR_ASKED, MONITOR_WAITING, MONITOR_AVOIDING, MONITOR_INITIAL}) {
    MonitorState s;
    s.monitorMode = mode;
    // A recognisable value, to show that a clear front leaves the timer start alone.
    s.waitStart = 123;
    EXPECT_EQ(text(step_mode(s, false, 1.0, t.clock())), "");
    EXPECT_EQ(s.monitorMode, MONITOR_CLEAR);
    EXPECT_EQ(s.waitStart, 123);
  }
}

TEST(MonitorModes, AZeroWaitSwitchesOnceAMicrosecondHasPassed) {
  FakeClock t;
  MonitorState s;
  s.monitorMode = MONITOR_CLEAR;
  step_mode(s, true, 0.0, t.clock());
  // No time has passed, and 0 is not more than 0, so even a zero wait lasts past this step.
  EXPECT_EQ(text(step_mode(s, true, 0.0, t.clock())), "");
  t.now = 1;
  EXPECT_EQ(text(step_mode(s, true, 0.0, t.clock())), "回避します\n");
}

TEST(MonitorModes, LongWaitsDoNotWrapAndAClockStepBackIsNoExpiry) {
  FakeClock t;
  MonitorState s;
  s.monitorMode = MONITOR_CLEAR;
  t.now = 4294 * kSecond;  // near 2^32 microseconds
  step_mode(s, true, 4400.0, t.clock());
  t.now += 4399 * kSecond;  // beyond 2^32 microseconds of wait, still within it
  EXPECT_EQ(text(step_mode(s, true, 4400.0, t.clock())), "");
  // The wait is now 4400000001 microseconds. In 32 bits it would wrap to about 105 s and could
  // never reach 4400 s.
  t.now += kSecond + 1;
  EXPECT_EQ(text(step_mode(s, true, 4400.0, t.clock())), "回避します\n");

  // A clock given by a test may step back; that never counts as a long wait.
  MonitorState back;
  back.monitorMode = MONITOR_CLEAR;
  t.now = 10 * kSecond;
  step_mode(back, true, 1.0, t.clock());
  t.now = 2 * kSecond;
  // The elapsed time is -8 s here; taken as unsigned it would look like a huge wait.
  EXPECT_EQ(text(step_mode(back, true, 1.0, t.clock())), "");
  EXPECT_EQ(back.monitorMode, MONITOR_WAITING);
}

TEST(MonitorModes, TheSteadyClockNeverStepsBack) {
  std::int64_t last = steady_microseconds();
  for (int i = 0; i < 1000; ++i) {
    std::int64_t now = steady_microseconds();
    // Equal readings are allowed, as two calls can fall within the same microsecond.
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST(MonitorModes, PairsByMode) {
  EXPECT_FALSE(uses_avoid_pair(MONITOR_INITIAL));
  EXPECT_FALSE(uses_avoid_pair(MONITOR_ASKED));
  EXPECT_FALSE(uses_avoid_pair(MONITOR_WAITING));
  EXPECT_TRUE(uses_avoid_pair(MONITOR_AVOIDING));
  EXPECT_TRUE(uses_avoid_pair(MONITOR_CLEAR));
}
