// The torques the model applies between torque samples: the last sample's,
// for a limited time. A controller that stops sending leaves the wheels
// undriven rather than driven for ever.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class TorqueHold {
 public:
  explicit TorqueHold(uint64_t timeout_ns = 0) : timeout_ns_(timeout_ns) {}
  void reset(uint64_t timeout_ns) {
    *this = TorqueHold(timeout_ns);
  }
  // A new sample at simulated time now_ns; a non-finite torque counts as 0.
  void take(double left, double right, uint64_t now_ns) {
    left_ = std::isfinite(left) ? left : 0.0;
    right_ = std::isfinite(right) ? right : 0.0;
    taken_ns_ = now_ns;
    held_ = true;
  }
  double left(uint64_t now_ns) const { return active(now_ns) ? left_ : 0.0; }
  double right(uint64_t now_ns) const { return active(now_ns) ? right_ : 0.0; }

 private:
  bool active(uint64_t now_ns) const { return held_ && now_ns - taken_ns_ <= timeout_ns_; }
  uint64_t timeout_ns_;
  uint64_t taken_ns_ = 0;
  double left_ = 0;
  double right_ = 0;
  bool held_ = false;
};

}  // namespace sim
