// Stand-in motor-controller library: a simulated two-wheel controller.
//
// Velocity targets (encoder counts per 10 ms) are limited to each motor's
// veloc_limit, signed by the configured drive and encoder directions, and
// integrated over the clock into 32-bit encoder positions. The motors move
// only in velocity mode; at power-on (zeroed records) they stand still.
// Like a real controller it has a watchdog: when no velocity command has
// been accepted for half a second, the motors are stopped, so a driver
// that dies or stalls leaves no wheel turning (a closed controller, whose
// serial line has gone, stops the same way).
#include <time.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "shared_view.h"
#include "svm.h"
#include "svm_testing.h"

namespace {

constexpr int kCalls = 9;
constexpr int64_t kNanosPerUnit = 10000000;  // one velocity unit is one count per 10 ms
// The call record keeps the newest calls only: a driver makes two calls a
// cycle at 1 kHz, which would otherwise grow without end.
constexpr size_t kMaxRecords = 20000;

struct Fault {
  int result = 0;
  int remaining = 0;  // < 0: until cleared
  int skip = 0;       // calls that still work before the fault
};

struct Controller {
  bool open = false;
  svm_handle_t handle = 0;
  svm_handle_t lastHandle = 0;
  svm_mode_t mode = 0;
  svm_param_t param[2] = {};
  svm_config_t config[2] = {};
  int16_t command[2] = {};
  int64_t commandNanos = 0;  // when the last velocity command was accepted
  uint64_t watchdogStops = 0;
  int64_t counts[2] = {};     // encoder counts before the calibration offset
  int64_t remainder[2] = {};  // count fractions, in counts x ns / 10 ms
  int64_t lastNanos = 0;
  bool stepped = false;
  int64_t steppedNanos = 0;
  Fault faults[kCalls];
  std::deque<svm_testing::CallRecord> log;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}

Controller& controller() {
  static Controller c;
  return c;
}

// The view for other processes, when SVM_VIEW_FILE names one; it outlives
// reset(), as the file does.
svm_view::Writer& view() {
  static svm_view::Writer w;
  return w;
}

int64_t monotonic_nanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t now(const Controller& c) { return c.stepped ? c.steppedNanos : monotonic_nanos(); }

// Encoder counts per 10 ms that motor i produces at its current command.
int32_t rate(const Controller& c, int i) {
  if (c.mode != SVM_MODE_VELOCITY) return 0;
  const int32_t limit = c.param[i].veloc_limit;
  const int32_t limited = std::clamp<int32_t>(c.command[i], -limit, limit);
  return limited * c.config[i].drive_dir * c.config[i].enc_dir;
}

bool moving(const Controller& c) { return c.command[0] != 0 || c.command[1] != 0; }

// Moves the motors on at their current rates up to time t.
void advance(Controller& c, int64_t t) {
  const int64_t dt = t - c.lastNanos;
  if (dt <= 0) return;
  c.lastNanos = t;
  for (int i = 0; i < 2; ++i) {
    const __int128 progress = static_cast<__int128>(rate(c, i)) * dt + c.remainder[i];
    c.counts[i] += static_cast<int64_t>(progress / kNanosPerUnit);
    c.remainder[i] = static_cast<int64_t>(progress % kNanosPerUnit);
  }
}

// Brings the simulation up to now; the watchdog stops the motors exactly
// half a second after the last accepted command.
void integrate(Controller& c) {
  const int64_t t = now(c);
  const int64_t deadline = c.commandNanos + svm_view::kWatchdogNanos;
  if (moving(c) && deadline < t) {
    advance(c, deadline);
    c.command[0] = c.command[1] = 0;
    ++c.watchdogStops;
    view().watchdogStopped(std::max(deadline, c.lastNanos));
  }
  advance(c, t);
}

int32_t encoder_position(const Controller& c, int i) {
  // The controller's counter is 32 bits wide and wraps.
  const uint64_t raw =
      static_cast<uint64_t>(c.counts[i]) + static_cast<uint64_t>(static_cast<int64_t>(c.config[i].calib_offset));
  const uint32_t low = static_cast<uint32_t>(raw);
  return low <= INT32_MAX ? static_cast<int32_t>(low) : static_cast<int32_t>(static_cast<int64_t>(low) - 4294967296LL);
}

// Starts a call: brings the simulation up to now and records the call; the
// caller fills in its arguments and result.
svm_testing::CallRecord& begin(Controller& c, svm_testing::Call call, svm_handle_t handle) {
  integrate(c);
  svm_view::FaultRequest request;
  if (view().takeFaultRequest(&request) && request.call >= 0 && request.call < kCalls)
    c.faults[request.call] = Fault{request.result, request.times, 0};
  svm_testing::CallRecord r;
  r.call = call;
  r.result = 0;
  r.handle = handle;
  c.log.push_back(r);
  if (c.log.size() > kMaxRecords) c.log.pop_front();  // references to the newest stay valid
  return c.log.back();
}

bool injected(Controller& c, svm_testing::Call call, int* result) {
  Fault& f = c.faults[static_cast<int>(call)];
  if (f.remaining == 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.remaining > 0) --f.remaining;
  *result = f.result;
  return true;
}

bool valid(const Controller& c, svm_handle_t handle) { return c.open && handle == c.handle; }

int finish(svm_testing::CallRecord& r, int result) {
  r.result = result;
  return result;
}

}  // namespace

using svm_testing::Call;

extern "C" {

int svm_open(svm_handle_t* handle, const char* device, int axes, int baud) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::Open, 0);
  r.device = device != nullptr ? device : "";
  r.axes = axes;
  r.baud = baud;
  int fault;
  if (injected(c, Call::Open, &fault)) return finish(r, fault);
  // One controller on the line, two motors, a positive line speed.
  if (handle == nullptr || device == nullptr || device[0] == '\0' || axes != 2 || baud <= 0 || c.open)
    return finish(r, -1);
  c.open = true;
  c.commandNanos = now(c);
  c.handle = ++c.lastHandle;
  *handle = c.handle;
  r.handle = c.handle;
  return finish(r, 0);
}

int svm_set_config(svm_handle_t handle, const svm_config_t config[2]) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::SetConfig, handle);
  if (config != nullptr) std::memcpy(r.config, config, sizeof r.config);
  int fault;
  if (injected(c, Call::SetConfig, &fault)) return finish(r, fault);
  if (!valid(c, handle) || config == nullptr) return finish(r, -1);
  std::memcpy(c.config, config, sizeof c.config);
  return finish(r, 0);
}

int svm_set_param(svm_handle_t handle, const svm_param_t param[2]) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::SetParam, handle);
  if (param != nullptr) std::memcpy(r.param, param, sizeof r.param);
  int fault;
  if (injected(c, Call::SetParam, &fault)) return finish(r, fault);
  if (!valid(c, handle) || param == nullptr) return finish(r, -1);
  std::memcpy(c.param, param, sizeof c.param);
  return finish(r, 0);
}

int svm_set_mode(svm_handle_t handle, svm_mode_t mode) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::SetMode, handle);
  r.mode = mode;
  int fault;
  if (injected(c, Call::SetMode, &fault)) return finish(r, fault);
  if (!valid(c, handle)) return finish(r, -1);
  c.mode = mode;
  return finish(r, 0);
}

int svm_read_param(svm_handle_t handle, int motor, svm_param_t* param) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::ReadParam, handle);
  r.motor = motor;
  int fault;
  if (injected(c, Call::ReadParam, &fault)) return finish(r, fault);
  if (!valid(c, handle) || param == nullptr || motor < 0 || motor > 1) return finish(r, -1);
  *param = c.param[motor];
  r.param[0] = *param;
  return finish(r, 0);
}

int svm_read_config(svm_handle_t handle, int motor, svm_config_t* config) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::ReadConfig, handle);
  r.motor = motor;
  int fault;
  if (injected(c, Call::ReadConfig, &fault)) return finish(r, fault);
  if (!valid(c, handle) || config == nullptr || motor < 0 || motor > 1) return finish(r, -1);
  *config = c.config[motor];
  r.config[0] = *config;
  return finish(r, 0);
}

int svm_get_posit(svm_handle_t handle, int32_t position[2]) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::GetPosit, handle);
  int fault;
  if (injected(c, Call::GetPosit, &fault)) return finish(r, fault);
  if (!valid(c, handle) || position == nullptr) return finish(r, -1);
  for (int i = 0; i < 2; ++i) r.position[i] = position[i] = encoder_position(c, i);
  return finish(r, 0);
}

int svm_set_veloc(svm_handle_t handle, const int16_t velocity[2]) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::SetVeloc, handle);
  if (velocity != nullptr) std::memcpy(r.velocity, velocity, sizeof r.velocity);
  int fault;
  if (injected(c, Call::SetVeloc, &fault)) return finish(r, fault);
  if (!valid(c, handle) || velocity == nullptr) return finish(r, -1);
  std::memcpy(c.command, velocity, sizeof c.command);
  c.commandNanos = now(c);
  view().accepted(c.command, c.commandNanos);
  return finish(r, 0);
}

int svm_close(svm_handle_t* handle) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  auto& r = begin(c, Call::Close, handle != nullptr ? *handle : 0);
  int fault;
  if (injected(c, Call::Close, &fault)) return finish(r, fault);
  if (handle == nullptr || !valid(c, *handle)) return finish(r, -1);
  c.open = false;
  c.handle = 0;
  *handle = 0;
  return finish(r, 0);
}

}  // extern "C"

namespace svm_testing {

const char* callName(Call call) {
  static const char* const names[kCalls] = {"svm_open",      "svm_set_config", "svm_set_param",
                                            "svm_set_mode",  "svm_read_param", "svm_read_config",
                                            "svm_get_posit", "svm_set_veloc",  "svm_close"};
  return names[static_cast<int>(call)];
}

void reset() {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  const svm_handle_t lastHandle = c.lastHandle;  // handles of earlier opens stay invalid
  c = Controller();
  c.lastHandle = lastHandle;
  c.lastNanos = monotonic_nanos();
}

void useSteppedClock() {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  integrate(c);
  c.steppedNanos = c.lastNanos;
  c.stepped = true;
}

size_t maxCallRecords() { return kMaxRecords; }

void advanceClock(int64_t nanoseconds) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  if (!c.stepped || nanoseconds <= 0) return;
  c.steppedNanos += nanoseconds;
}

void setPositions(int32_t left, int32_t right) {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  integrate(c);
  const int32_t wanted[2] = {left, right};
  for (int i = 0; i < 2; ++i) c.counts[i] = static_cast<int64_t>(wanted[i]) - c.config[i].calib_offset;
}

void injectFault(Call call, int result, int times, int skip) {
  std::lock_guard<std::mutex> g(lock());
  controller().faults[static_cast<int>(call)] = Fault{result, times, skip};
}

void clearFaults() {
  std::lock_guard<std::mutex> g(lock());
  for (Fault& f : controller().faults) f = Fault();
}

std::vector<CallRecord> calls() {
  std::lock_guard<std::mutex> g(lock());
  return std::vector<CallRecord>(controller().log.begin(), controller().log.end());
}

std::vector<CallRecord> calls(Call which) {
  std::lock_guard<std::mutex> g(lock());
  std::vector<CallRecord> out;
  for (const CallRecord& r : controller().log)
    if (r.call == which) out.push_back(r);
  return out;
}

void clearCalls() {
  std::lock_guard<std::mutex> g(lock());
  controller().log.clear();
}

State state() {
  std::lock_guard<std::mutex> g(lock());
  Controller& c = controller();
  integrate(c);
  State s;
  s.open = c.open;
  s.handle = c.handle;
  s.mode = c.mode;
  s.watchdogStops = c.watchdogStops;
  for (int i = 0; i < 2; ++i) {
    s.command[i] = c.command[i];
    s.rate[i] = rate(c, i);
    s.position[i] = encoder_position(c, i);
    s.param[i] = c.param[i];
    s.config[i] = c.config[i];
  }
  return s;
}

}  // namespace svm_testing
