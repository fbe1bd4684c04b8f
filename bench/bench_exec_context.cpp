// Steadiness of the periodic execution context at 1 kHz: the error of each
// cycle's start against its ideal time (p50, p99, max), and the CPU time of
// an idle component.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "rtc/Component.h"

namespace {

// Stamps the steady clock in each cycle and does nothing else, so the run shows the context's own
// timing and cost. main lets it run for the requested seconds, deactivates it, then turns the gaps
// between neighbouring stamps into errors against 1000 us and sorts them for the percentiles.
class Idle : public RTC::DataFlowComponentBase {
 public:
  // Room for 20 s at 1 kHz, so the default 10 s run never reallocates inside a timed cycle.
  explicit Idle(RTC::Manager* m) : DataFlowComponentBase(m) { starts.reserve(20000); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    starts.push_back(std::chrono::steady_clock::now());
    return RTC::RTC_OK;
  }
  std::vector<std::chrono::steady_clock::time_point> starts;
};
const char* const spec[] = {"implementation_id", "Idle", "type_name", "Idle", "exec_cxt.periodic.rate", "1000", ""};

// User plus system time of the whole process, all threads included, in seconds.
double cpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  RTC::Manager manager;
  manager.registerFactory(Skeln::Properties(spec), RTC::Create<Idle>, RTC::Delete<Idle>);
  auto* c = static_cast<Idle*>(manager.createComponent("Idle"));
  manager.startContexts();
  // Sampled after the contexts start, so that creating the component is not charged to the run.
  double cpu0 = cpuSeconds();
  manager.contextOf(c)->activateComponent(c);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  manager.contextOf(c)->deactivateComponent(c);
  double cpu = cpuSeconds() - cpu0;
  std::vector<double> errors;
  // Starts at 1 because each error needs a predecessor: n stamps give n - 1 errors. Gaps of 1030
  // and 980 us count as 30 and 20, early and late alike.
  for (size_t i = 1; i < c->starts.size(); ++i) {
    double period = std::chrono::duration<double, std::micro>(c->starts[i] - c->starts[i - 1]).count();
    errors.push_back(std::abs(period - 1000.0));
  }
  std::sort(errors.begin(), errors.end());
  // Needs sorted errors; the index is truncated, so p99 of 9999 errors is element 9898. The empty
  // test also keeps size() - 1 from wrapping.
  auto pct = [&](double p) { return errors.empty() ? 0 : errors[static_cast<size_t>(p * (errors.size() - 1))]; };
  std::fprintf(stderr, "exec_context_1kHz cycles=%zu period_error_us p50=%.1f p99=%.1f max=%.1f cpu_percent=%.2f\n",
              c->starts.size(), pct(0.5), pct(0.99), errors.empty() ? 0 : errors.back(), 100.0 * cpu / seconds);
  const std::string note = std::to_string(c->starts.size()) + " cycles in " + bench::num(seconds, "%.0f") + " s";
  bench::row("execution context", "1 kHz period error p50", bench::num(pct(0.5), "%.1f") + " us", "", "", note);
  bench::row("execution context", "1 kHz period error p99", bench::num(pct(0.99), "%.1f") + " us", "", "", "");
  bench::row("execution context", "1 kHz period error max", bench::num(errors.empty() ? 0 : errors.back(), "%.1f") + " us",
             "", "", "");
  bench::row("execution context", "CPU of an idle component at 1 kHz", bench::num(100.0 * cpu / seconds, "%.2f") + " %",
             "", "", "process CPU time over wall time");
  manager.shutdownComponents();
  return 0;
}
