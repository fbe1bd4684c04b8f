// Test controls of the stand-in controller library, outside its interface:
// a stepped clock, per-call fault injection, a log of the newest calls, a
// view of the simulated controller, and the same seen from another process. The controller is process-global, like a
// real device; reset() returns it to its power-on state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "svm.h"

namespace svm_testing {

enum class Call { Open, SetConfig, SetParam, SetMode, ReadParam, ReadConfig, GetPosit, SetVeloc, Close };
const char* callName(Call call);

// One call as the library saw it. Only the fields of that call are set.
struct CallRecord {
  Call call;
  int result;
  svm_handle_t handle;          // the handle passed (Open, Close: the one written or closed)
  std::string device;           // Open
  int axes = 0;                 // Open
  int baud = 0;                 // Open
  int motor = -1;               // ReadParam, ReadConfig
  svm_mode_t mode = 0;          // SetMode
  svm_param_t param[2] = {};    // SetParam: both; ReadParam: [0] as returned
  svm_config_t config[2] = {};  // SetConfig: both; ReadConfig: [0] as returned
  int16_t velocity[2] = {};     // SetVeloc
  int32_t position[2] = {};     // GetPosit, as returned
};

// Closes the controller, zeroes positions, commands and records, clears the
// log and the faults, and returns to the monotonic clock.
void reset();

// The clock moves only by advanceClock from now on (starting where the
// monotonic clock stood).
void useSteppedClock();
void advanceClock(int64_t nanoseconds);

// After `skip` further calls of `call` that work as usual, the next `times`
// calls return `result` and have no effect (times < 0: every call until
// clearFaults()).
void injectFault(Call call, int result, int times = 1, int skip = 0);
void clearFaults();

// Puts the encoders at these positions, as if the wheels had turned there
// (the counters wrap at 32 bits like a real controller's).
void setPositions(int32_t left, int32_t right);

// The log keeps this many of the newest calls.
size_t maxCallRecords();
std::vector<CallRecord> calls();
std::vector<CallRecord> calls(Call which);
void clearCalls();

// The simulated controller as it stands (integrated up to the clock's now).
struct State {
  bool open;
  svm_handle_t handle;
  svm_mode_t mode;
  int16_t command[2];      // the motors' command: the last accepted one, zero once the watchdog stopped them
  uint64_t watchdogStops;  // how often the watchdog has stopped the motors
  int32_t rate[2];         // encoder counts per 10 ms after the limit and the directions
  int32_t position[2];     // encoder positions
  svm_param_t param[2];
  svm_config_t config[2];
};
State state();

// The controller of another process, seen through the file that it writes
// when its environment holds SVM_VIEW_FILE=<path>. Create the view before
// that process starts: it empties the file.
class RemoteView {
 public:
  explicit RemoteView(const std::string& path);
  ~RemoteView();
  RemoteView(const RemoteView&) = delete;
  RemoteView& operator=(const RemoteView&) = delete;

  struct Command {
    bool known = false;         // the controller has accepted a command
    int pid = 0;                // of the process whose controller it is
    int16_t wheels[2] = {};     // what the motors are commanded now
    int64_t sinceNanos = 0;     // monotonic time since when they have been
    uint64_t accepted = 0;      // commands accepted so far
    bool byWatchdog = false;    // zero because no command came for 0.5 s
    uint64_t stops = 0;         // times the motors went from moving to a zero command
    int64_t lastStopNanos = 0;  // monotonic time of the last of them
  };
  // Now (the monotonic clock): the last accepted command, or zero from
  // half a second after it, when the watchdog stops the motors even if
  // the process that drove them has died.
  Command command() const;
  // The next call of that kind and the `times - 1` after it fail with
  // `result` (times < 0: every one from then on).
  void injectFault(Call call, int result, int times = 1);

  static int64_t monotonicNanos();

 private:
  void* m_record = nullptr;  // the mapped record
};

}  // namespace svm_testing
