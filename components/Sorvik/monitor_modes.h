// The obstacle monitor's modes: ask an obstacle in front to step aside, wait,
// go around it, and ask again, on a clock that never steps back.
#pragma once

#include <cstdint>
#include <functional>

namespace sorvik {

enum MonitorMode {
  MONITOR_INITIAL = 0,
  MONITOR_ASKED = 2,
  MONITOR_WAITING = 3,
  MONITOR_AVOIDING = 4,
  MONITOR_CLEAR = 6,
};

extern const char* const kAskMessage;       // please get out of the way
extern const char* const kAvoidMessage;     // going around
extern const char* const kAskAgainMessage;  // please get out of the way now

// Microseconds on a clock that never steps back (any origin).
using Clock = std::function<std::int64_t()>;
std::int64_t steady_microseconds();

// Extra time the avoid phase may last beyond the wait [s].
constexpr double kAvoidExtra = 3.0;

struct MonitorState {
  int monitorMode = MONITOR_INITIAL;
  std::int64_t waitStart = 0;  // start of the current ask-and-wait or avoid phase
  std::int64_t now = 0;        // the clock reading of the current cycle
};

// Steps the mode for one cycle with a non-empty obstacle list. Returns the
// message to print, or null. Elapsed times are 64-bit microseconds, so no
// wait wraps; `waittime` is in seconds.
const char* step_mode(MonitorState& state, bool frontBlocked, double waittime, const Clock& clock);

// Modes 4 and 6 route to the avoid pair, the others to the stop pair.
bool uses_avoid_pair(int mode);

}  // namespace sorvik
