// The controller's encoder counters are 32 bits wide and wrap (after about
// 2.5 km of travel with the default geometry). The published wheel angle
// must stay continuous across the wrap, or odometry sees a jump of
// thousands of metres.
#pragma once

#include <cstdint>

namespace dravone {

class EncoderUnwrap {
 public:
  // The count in 64 bits: the first reading as it is, then each later one
  // as the step from the one before, taken modulo 2^32 (a wheel never
  // turns 2^31 counts between two readings).
  int64_t update(int32_t raw) {
    if (!m_started) {
      m_total = raw;
      m_started = true;
    } else {
      m_total += static_cast<int32_t>(static_cast<uint32_t>(raw) - static_cast<uint32_t>(m_last));
    }
    m_last = raw;
    return m_total;
  }

 private:
  int64_t m_total = 0;
  int32_t m_last = 0;
  bool m_started = false;
};

}  // namespace dravone
