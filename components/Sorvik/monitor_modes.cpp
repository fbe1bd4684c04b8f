/*
 * A state machine that turns a blocked or clear front into a mode and at most one message per
 * step. While the front stays blocked it goes from clear through asked, waiting and avoiding back
 * to clear, and a clear front ends any phase at once. Entering asked or avoiding sets waitStart,
 * from which the limits are measured.
 */
#include "monitor_modes.h"

#include <chrono>

namespace sorvik {

const char* const kAskMessage = "どいてください\n";
const char* const kAvoidMessage = "回避します\n";
const char* const kAskAgainMessage = "いい加減どいてください\n";

std::int64_t steady_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Whether more than `seconds` have passed since the phase started.
bool expired(MonitorState& s, double seconds, const Clock& clock) {
  s.now = clock();
  const std::int64_t elapsed = s.now - s.waitStart;
  // Strictly more: with 1.0 s, 1000000 is not yet expired and 1000001 is. A negative difference
  // never expires.
  return static_cast<double>(elapsed) > seconds * 1000000.0;
}

}  // namespace

const char* step_mode(MonitorState& s, bool blocked, double waittime, const Clock& clock) {
  if (!blocked) {
    s.monitorMode = MONITOR_CLEAR;
    return nullptr;
  }
  switch (s.monitorMode) {
    case MONITOR_CLEAR:
      s.monitorMode = MONITOR_ASKED;
      s.now = clock();
      s.waitStart = s.now;
      return kAskMessage;
    case MONITOR_ASKED:
    case MONITOR_WAITING:
      s.monitorMode = MONITOR_WAITING;
      if (expired(s, waittime, clock)) {
        s.monitorMode = MONITOR_AVOIDING;
        s.waitStart = clock();
        return kAvoidMessage;
      }
      return nullptr;
    case MONITOR_AVOIDING:
      if (expired(s, waittime + kAvoidExtra, clock)) {
        // waitStart can stay old here, since the next blocked step sets it on entering
        // MONITOR_ASKED.
        s.monitorMode = MONITOR_CLEAR;
        return kAskAgainMessage;
      }
      return nullptr;
    default:  // blocked from the start: wait for a clear front first
      return nullptr;
  }
}

bool uses_avoid_pair(int mode) { return mode == MONITOR_AVOIDING || mode == MONITOR_CLEAR; }

}  // namespace sorvik
