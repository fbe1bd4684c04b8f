// Arrival times of numbered samples, written by a receiving process into a
// shared mapping and read by the benchmark on the same monotonic clock.
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bench {

constexpr std::size_t kArrivalSlots = 1 << 16;

struct ArrivalStamps {
  std::atomic<int64_t> ns[kArrivalSlots];
};

inline int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void stampArrival(ArrivalStamps* stamps, uint32_t id) {
  stamps->ns[id % kArrivalSlots].store(monotonicNs(), std::memory_order_release);
}

}  // namespace bench
