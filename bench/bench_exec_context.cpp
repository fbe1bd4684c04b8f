// Steadiness of the periodic execution context at 1 kHz against a bare
// clock_nanosleep loop at the same rate, both running at once in the same
// rounds, idle and with four cores kept busy:
//  - each cycle's start against its ideal time (p50, p99, max), in full:
//    the ideal times are a fixed grid of periods from the first cycle,
//    which starts without a wait, and a cycle is meant for the first slot
//    of the grid that had not yet come when the cycle before it ended (the
//    rule both follow: after an overrun the slots already past are
//    skipped), so a cycle that starts 1.3 ms late counts 1.3 ms; the slots
//    skipped are counted;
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

// When a cycle started, and when it ended: the time the next deadline is
// chosen from.
struct Cycle {
  int64_t start;
  int64_t end;
};

class Idle : public RTC::DataFlowComponentBase {
 public:
  explicit Idle(RTC::Manager* m) : DataFlowComponentBase(m) {}
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (recording.load(std::memory_order_relaxed)) {
      const int64_t start = nowNs();
      cycles.push_back({start, nowNs()});
    }
    return RTC::RTC_OK;
  }
  std::atomic<bool> recording{false};
  std::vector<Cycle> cycles;
};
const char* const profile[] = {"implementation_id", "Idle", "type_name", "Idle", "exec_cxt.periodic.rate", "1000", ""};

// The peer: a thread that sleeps to absolute deadlines on the same grid
// rule (after an overrun the past slots are skipped).
void bareLoop(const std::atomic<bool>& stop, std::vector<Cycle>& cycles) {
  int64_t deadline = nowNs();
  while (!stop.load(std::memory_order_relaxed)) {
    const int64_t start = nowNs();
    deadline += kPeriodNs;
    const int64_t now = nowNs();
    cycles.push_back({start, now});
    if (deadline <= now) deadline += ((now - deadline) / kPeriodNs + 1) * kPeriodNs;
    timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
  }
}

// How late each cycle started, in microseconds, against the slot it was
// meant for: the first cycle defines the grid, and each later one is meant
// for the slot after its predecessor's, or, when that slot had come before
// the predecessor ended, for the first slot after that end. Only the
// cycles starting within [from, to) are kept; the slots skipped among them
// are counted. (The context chooses its deadline a little after the end
// recorded here: a cycle ending within those microseconds of a slot may be
// taken as meant for that slot and counted a period later than it was.)
std::vector<double> lateness(const std::vector<Cycle>& cycles, int64_t from, int64_t to, uint64_t* skipped) {
  std::vector<double> late;
  if (cycles.empty()) return late;
  const int64_t origin = cycles.front().start;
  int64_t slot = 0;
  for (size_t k = 0; k < cycles.size(); ++k) {
    if (k > 0) {
      const int64_t next = slot + 1;
      const int64_t meant =
          origin + next * kPeriodNs > cycles[k - 1].end ? next : (cycles[k - 1].end - origin) / kPeriodNs + 1;
      if (cycles[k].start >= from && cycles[k].start < to) *skipped += static_cast<uint64_t>(meant - next);
      slot = meant;
    }
    if (cycles[k].start >= from && cycles[k].start < to)
      late.push_back(static_cast<double>(cycles[k].start - origin - slot * kPeriodNs) / 1e3);
  }
  return late;
}

struct Condition {
  bench::Rounds context, bare;
  std::vector<double> ratio99;
  uint64_t contextSkipped = 0, bareSkipped = 0;
  uint64_t contextOverPeriod = 0, bareOverPeriod = 0;  // cycles a period or more late
};

uint64_t overPeriod(const std::vector<double>& lateUs) {
  return static_cast<uint64_t>(
      std::count_if(lateUs.begin(), lateUs.end(), [](double us) { return us >= kPeriodNs / 1e3; }));
}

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
  c->cycles.reserve(2 * expected);
  c->recording = true;
  std::atomic<bool> stopBare{false};
  std::vector<Cycle> bareCycles;
  bareCycles.reserve(2 * expected);
  std::thread bare([&] { bareLoop(stopBare, bareCycles); });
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
    const std::vector<double> ce = lateness(c->cycles, w.from, w.to, &k.contextSkipped);
    const std::vector<double> be = lateness(bareCycles, w.from, w.to, &k.bareSkipped);
    k.context.add(ce);
    k.bare.add(be);
    k.contextOverPeriod += overPeriod(ce);
    k.bareOverPeriod += overPeriod(be);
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
               "max is the worst cycle of all rounds; cycles 1 ms or more late: " +
                   std::to_string(k.contextOverPeriod) + " (bare loop " + std::to_string(k.bareOverPeriod) +
                   "); slots skipped: " + std::to_string(k.contextSkipped) + " (bare loop " +
                   std::to_string(k.bareSkipped) + ")");
  }
  bench::row("execution context", "CPU of an idle component at 1 kHz, with the bare loop",
             bench::num(cpuShare, "%.2f") + " %", "", "", "process CPU time over one idle second");
  manager.shutdownComponents();
  return 0;
}
