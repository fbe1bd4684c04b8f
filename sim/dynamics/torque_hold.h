// The torques the model applies between torque samples: the last sample's,
// for a limited time. A controller that stops sending leaves the wheels
// undriven rather than driven for ever.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class TorqueHold {
 public:
  explicit TorqueHold(uint64_t timeout_ns = 0) : m_timeout_ns(timeout_ns) {}
  void reset(uint64_t timeout_ns) { *this = TorqueHold(timeout_ns); }
  // A new sample at simulated time now_ns; a non-finite torque counts as 0.
  void take(double left, double right, uint64_t now_ns) {
    m_left = std::isfinite(left) ? left : 0.0;
    m_right = std::isfinite(right) ? right : 0.0;
    m_taken_ns = now_ns;
    m_held = true;
  }
  double left(uint64_t now_ns) const { return active(now_ns) ? m_left : 0.0; }
  double right(uint64_t now_ns) const { return active(now_ns) ? m_right : 0.0; }

 private:
  bool active(uint64_t now_ns) const { return m_held && now_ns - m_taken_ns <= m_timeout_ns; }
  uint64_t m_timeout_ns;
  uint64_t m_taken_ns = 0;
  double m_left = 0;
  double m_right = 0;
  bool m_held = false;
};

}  // namespace sim
