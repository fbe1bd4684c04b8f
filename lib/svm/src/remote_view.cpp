// The stand-in controller of another process, read through its view file.
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <stdexcept>

#include "shared_view.h"
#include "svm_testing.h"

namespace svm_testing {

namespace {
svm_view::Record* as(void* p) { return static_cast<svm_view::Record*>(p); }
}  // namespace

// Removing the file first makes map() create a new one that reads as zeros, so counts from an
// earlier run cannot show up. A process that still has the old file mapped would keep writing to
// that one.
RemoteView::RemoteView(const std::string& path) {
  std::remove(path.c_str());
  m_record = svm_view::map(path.c_str());
  if (m_record == nullptr) throw std::runtime_error("cannot map " + path);
}

RemoteView::~RemoteView() { svm_view::unmap(as(m_record)); }

int64_t RemoteView::monotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

RemoteView::Command RemoteView::command() const {
  const svm_view::Record& r = *as(m_record);
  Command c;
  int64_t acceptedNanos = 0;
  for (;;) {
    // The writer makes sequence odd before it changes the fields and even again afterwards. An odd
    // value, or one that differs after the copy, means the fields may be mixed from two writes, so
    // they are read again.
    const uint64_t before = r.sequence.load(std::memory_order_acquire);
    if (before % 2 == 0) {
      c.pid = static_cast<int>(r.pid.load(std::memory_order_relaxed));
      for (int i = 0; i < 2; ++i) c.wheels[i] = static_cast<int16_t>(r.command[i].load(std::memory_order_relaxed));
      c.sinceNanos = r.changedNanos.load(std::memory_order_relaxed);
      c.accepted = static_cast<uint64_t>(r.accepted.load(std::memory_order_relaxed));
      acceptedNanos = r.acceptedNanos.load(std::memory_order_relaxed);
      c.stops = static_cast<uint64_t>(r.stops.load(std::memory_order_relaxed));
      c.lastStopNanos = r.lastStopNanos.load(std::memory_order_relaxed);
      // The watchdog's stop comes after the last accepted command.
      c.byWatchdog = c.wheels[0] == 0 && c.wheels[1] == 0 && c.sinceNanos > acceptedNanos;
      // Keeps the field loads above from being ordered after the second load of sequence, which
      // would let a mixed copy pass.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (r.sequence.load(std::memory_order_relaxed) == before) break;
    }
    sched_yield();
  }
  c.known = c.accepted > 0;
  // The controller's own watchdog runs only when it is called; the motors
  // stop on time whether or not anyone calls.
  const int64_t deadline = acceptedNanos + svm_view::kWatchdogNanos;
  // Changes only the copy, never the record. With the half-second limit, a command accepted at
  // 10.0 s and looked at by 10.7 s reads as zero since 10.5 s, with one more stop. Once the writer
  // has recorded the stop itself, the wheels are already zero and nothing is added twice.
  if (c.known && (c.wheels[0] != 0 || c.wheels[1] != 0) && monotonicNanos() > deadline) {
    c.wheels[0] = c.wheels[1] = 0;
    c.sinceNanos = c.lastStopNanos = deadline;
    c.byWatchdog = true;
    ++c.stops;
  }
  return c;
}

void RemoteView::injectFault(Call call, int result, int times) {
  svm_view::Record& r = *as(m_record);
  r.faultCall.store(static_cast<int>(call), std::memory_order_relaxed);
  r.faultResult.store(result, std::memory_order_relaxed);
  r.faultTimes.store(times, std::memory_order_relaxed);
  // Raised last, with release order, so that whoever sees the new count also sees the three
  // fields. There is a single slot: a second request replaces one not yet taken.
  r.faultRequests.fetch_add(1, std::memory_order_release);
}

}  // namespace svm_testing
