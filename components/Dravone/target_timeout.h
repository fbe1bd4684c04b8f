// How long a velocity target stands. A source that dies or stalls writes
// nothing more, and without a bound the wheels would keep its last command
// for ever; a wheel controller's command timeout does the same.
#pragma once

#include <cstdint>

namespace dravone {

class TargetTimeout {
 public:
  // Half a second, counted from when the target was read.
  static constexpr int64_t kLimitMicros = 500000;

  // A target was read at `nowMicros` (a monotonic clock).
  void read(int64_t nowMicros) {
    m_readAt = nowMicros;
    m_armed = true;
  }
  // True once, at the first check after the target read last has grown
  // older than the limit; then false until the next read.
  bool expired(int64_t nowMicros) {
    if (!m_armed || nowMicros - m_readAt <= kLimitMicros) return false;
    m_armed = false;
    return true;
  }
  // No target stands (activation starts from zero targets).
  void clear() { m_armed = false; }

 private:
  int64_t m_readAt = 0;
  bool m_armed = false;
};

}  // namespace dravone
