// Steadiness of the periodic execution context at 1 kHz against a bare
// clock_nanosleep loop at the same rate, both running at once in the same
// rounds, idle and with four cores kept busy:
//  - each cycle's start against its ideal time, a fixed grid of periods
//    from its first cycle, which starts without a wait (p50, p99, max);
//    slots skipped after an overrun are counted;
//  - the CPU time of an idle component at 1 kHz.
//
//   bench_exec_context [seconds per round, default 5] [rounds, default 3]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "rtc/Component.h"

namespace {

constexpr int64_t kPeriodNs = 1000000;

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Idle : public RTC::DataFlowComponentBase {
 public:
  explicit Idle(RTC::Manager* m) : DataFlowComponentBase(m) { starts.reserve(200000); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (recording.load(std::memory_order_relaxed)) starts.push_back(nowNs());
    return RTC::RTC_OK;
  }
  std::atomic<bool> recording{false};
  std::vector<int64_t> starts;
};
const char* const profile[] = {"implementation_id", "Idle", "type_name", "Idle", "exec_cxt.periodic.rate", "1000", ""};

// The peer: a thread that sleeps to absolute deadlines on the same grid
// rule (after an overrun the past slots are skipped).
void bareLoop(const std::atomic<bool>& stop, std::vector<int64_t>& starts) {
  int64_t deadline = nowNs();
  while (!stop.load(std::memory_order_relaxed)) {
    starts.push_back(nowNs());
    deadline += kPeriodNs;
    const int64_t now = nowNs();
    if (deadline <= now) deadline += ((now - deadline) / kPeriodNs + 1) * kPeriodNs;
    timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
  }
}

// The errors in microseconds of the starts within [from, to) against the
// grid of periods from `origin`, the first cycle (which starts without a
// wait, on the grid); slots skipped are counted.
std::vector<double> gridErrors(const std::vector<int64_t>& starts, int64_t origin, int64_t from, int64_t to,
                               uint64_t* skipped) {
  std::vector<double> errors;
  int64_t lastSlot = -1;
  for (int64_t s : starts) {
    if (s < from || s >= to) continue;
    const int64_t slot = (s - origin) / kPeriodNs;
    if (lastSlot >= 0 && slot > lastSlot + 1) *skipped += static_cast<uint64_t>(slot - lastSlot - 1);
    lastSlot = slot;
    errors.push_back(static_cast<double>(s - origin - slot * kPeriodNs) / 1e3);
  }
  return errors;
}

struct Condition {
  bench::Rounds context, bare;
  std::vector<double> ratio99;
  uint64_t contextSkipped = 0, bareSkipped = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  RTC::Manager manager;
  manager.registerFactory(Skeln::Properties(profile), RTC::Create<Idle>, RTC::Delete<Idle>);
  auto* c = static_cast<Idle*>(manager.createComponent("Idle"));
  // Active before the context starts: its first cycle, which starts on the
  // grid without a wait, is recorded too.
  manager.contextOf(c)->activateComponent(c);
  const size_t expected = static_cast<size_t>(2 * rounds * (seconds + 0.1) * 1000) + 2000;
  c->starts.reserve(2 * expected);
  c->recording = true;
  std::atomic<bool> stopBare{false};
  std::vector<int64_t> bareStarts;
  bareStarts.reserve(2 * expected);
  std::thread bare([&] { bareLoop(stopBare, bareStarts); });
  manager.startContexts();

  struct Window {
    int busy;
    int64_t from, to;
  };
  std::vector<Window> windows;
  for (int round = 0; round < rounds; ++round) {
    for (int busy = 0; busy < 2; ++busy) {
      std::atomic<bool> stopBusy{false};
      std::vector<std::thread> spinners;
      for (int k = 0; busy && k < 4; ++k)
        spinners.emplace_back([&stopBusy] {
          volatile uint64_t n = 0;
          while (!stopBusy.load(std::memory_order_relaxed)) n = n + 1;
        });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the load settles
      const int64_t from = nowNs();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      windows.push_back({busy, from, nowNs()});
      stopBusy = true;
      for (auto& t : spinners) t.join();
    }
  }
  // The CPU of the process, idle but for the context and the bare loop
  // (which costs about as much), over one second.
  double cpuShare;
  {
    struct rusage u0, u1;
    getrusage(RUSAGE_SELF, &u0);
    const int64_t t0 = nowNs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    getrusage(RUSAGE_SELF, &u1);
    const double used =
        (u1.ru_utime.tv_sec - u0.ru_utime.tv_sec) + (u1.ru_stime.tv_sec - u0.ru_stime.tv_sec) +
        ((u1.ru_utime.tv_usec - u0.ru_utime.tv_usec) + (u1.ru_stime.tv_usec - u0.ru_stime.tv_usec)) / 1e6;
    cpuShare = 100.0 * used / (static_cast<double>(nowNs() - t0) / 1e9);
  }
  c->recording = false;
  stopBare = true;
  bare.join();
  manager.contextOf(c)->deactivateComponent(c);

  Condition conditions[2];  // idle, four cores busy
  for (const Window& w : windows) {
    Condition& k = conditions[w.busy];
    const std::vector<double> ce = gridErrors(c->starts, c->starts.front(), w.from, w.to, &k.contextSkipped);
    const std::vector<double> be = gridErrors(bareStarts, bareStarts.front(), w.from, w.to, &k.bareSkipped);
    k.context.add(ce);
    k.bare.add(be);
    k.ratio99.push_back(bench::percentilesOf(ce).p99 / bench::percentilesOf(be).p99);
  }

  const char* names[] = {"idle", "4 cores busy"};
  for (int busy = 0; busy < 2; ++busy) {
    const Condition& k = conditions[busy];
    const bench::Spread r = bench::spreadOf(k.ratio99);
    const std::string counts = std::to_string(rounds) + " rounds of " + bench::num(seconds, "%.0f") + " s, " +
                               std::to_string(k.context.samples()) + " cycles";
    bench::row("execution context", std::string("1 kHz start against ideal time p99, ") + names[busy],
               bench::spreadText(k.context.p99()), bench::duration(k.bare.p99().median) + " bare clock_nanosleep loop",
               bench::ratio(r.median), "rounds " + bench::ratioSpread(r) + "; " + counts + "; aim <= 1.1x");
    bench::row("execution context", std::string("1 kHz start against ideal time p50 / max, ") + names[busy],
               bench::duration(k.context.p50().median) + " / " + bench::duration(k.context.worst()),
               bench::duration(k.bare.p50().median) + " / " + bench::duration(k.bare.worst()) + " bare loop", "",
               "max is the worst cycle of all rounds; slots skipped: " + std::to_string(k.contextSkipped) +
                   " (bare loop " + std::to_string(k.bareSkipped) + ")");
  }
  bench::row("execution context", "CPU of an idle component at 1 kHz, with the bare loop",
             bench::num(cpuShare, "%.2f") + " %", "", "", "process CPU time over one idle second");
  manager.shutdownComponents();
  return 0;
}
