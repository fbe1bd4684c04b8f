// How long a velocity target stands. A source that dies or stalls writes
// nothing more, and without a bound the wheels would keep its last command
// for ever; a wheel controller's command timeout does the same.
#pragma once

#include <cstdint>

class TargetTimeout {
 public:
  // Half a second, counted from when the target was read.
  static constexpr int64_t kLimitMicros = 500000;

  // A target was read at `nowMicros` (a monotonic clock).
  void read(int64_t nowMicros) {
    readAt_ = nowMicros;
    armed_ = true;
  }
  // True once, at the first check after the target read last has grown
  // older than the limit; then false until the next read.
  bool expired(int64_t nowMicros) {
    if (!armed_ || nowMicros - readAt_ <= kLimitMicros) return false;
    armed_ = false;
    return true;
  }
  // No target stands (activation starts from zero targets).
  void clear() { armed_ = false; }

 private:
  int64_t readAt_ = 0;
  bool armed_ = false;
};
