// Simulated time, counted in whole nanoseconds so that stamps never drift
// and strictly increase.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class SimClock {
 public:
  // Step length in nanoseconds for dt seconds; 0 when dt gives no step.
  static uint64_t step_ns(double dt) {
    if (!(dt > 0) || dt > 3600.0) return 0;
    return static_cast<uint64_t>(std::llround(dt * 1e9));
  }
  void advance(uint64_t ns) { m_now += ns; }
  uint64_t now_ns() const { return m_now; }
  uint32_t sec() const { return static_cast<uint32_t>(m_now / 1000000000u); }
  uint32_t nsec() const { return static_cast<uint32_t>(m_now % 1000000000u); }

 private:
  uint64_t m_now = 0;
};

}  // namespace sim
