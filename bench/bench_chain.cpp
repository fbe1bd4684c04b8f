// Latency of the command chain of the embedded deployment: from a pose
// sample entering the path follower to the velocity command that it causes
// reaching the stand-in motor controller (svm_set_veloc), p50 and p99.
//
// One manager loads the follower, the velocity switch and the motor driver
// as modules, connects them in-process and runs them on periodic contexts,
// configured as deploy/robot.conf configures them (follower and switch at
// the manager's 100 Hz, the motor driver at its own 1 kHz, logger at INFO
// into a file, device "/dev/null"). The follower turns on the spot towards
// heading 0; the pose alternates between headings +0.5 and -0.5 rad, so each
// pose flips the sense of the turn. The time is taken when the controller's
// last accepted wheel command changes; before each pose the chain is left
// to settle, then a random pause sets a new phase against the contexts.
//
//   bench_chain [follower and switch rate in Hz, 0 for the deployment's]
//               [samples] [direct | shared]
// With "direct" the follower feeds the motor driver without the switch; with
// "shared" the follower and the switch share one execution context, follower
// first, as in the deployments. (The switch's in-port keeps only the newest
// command in every arrangement: it is a state port.)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PathSegment.h"
#include "Quandrel.hh"
#include "bench_stats.h"
#include "rtc/Component.h"
#include "rtc/testing/Harness.h"
#include "svm_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

using svm_testing::RemoteView;

// The controller's view, shared through the file that the stand-in library
// writes in this process too: the probe reads it without taking the
// controller's lock, and the controller stamps each change itself, so the
// probe may sleep between looks without blurring the time.
bool changed(const RemoteView::Command& a, const RemoteView::Command& b) {
  return a.wheels[0] != b.wheels[0] || a.wheels[1] != b.wheels[1];
}

// Waits until the controller's command differs from `before`; false after
// `limit`. `when` is the controller's own time of the change.
bool waitForChange(const RemoteView& view, const RemoteView::Command& before, Clock::duration limit, int64_t* when) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    const RemoteView::Command now = view.command();
    if (changed(now, before)) {
      *when = now.sinceNanos;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Waits until the command has stood still for `quiet`.
void waitForSettle(const RemoteView& view, Clock::duration quiet, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  const int64_t quietNs = std::chrono::duration_cast<std::chrono::nanoseconds>(quiet).count();
  while (Clock::now() < end) {
    const RemoteView::Command c = view.command();
    if (c.known && RemoteView::monotonicNanos() - c.sinceNanos >= quietNs) return;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// Standard output (the follower's and the switch's console traces) goes to
// /dev/null while the chain runs.
class DiscardStdout {
 public:
  DiscardStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
    ::close(null);
  }
  ~DiscardStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const double rate = argc > 1 ? std::atof(argv[1]) : 0.0;
  const int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const bool direct = argc > 3 && std::strcmp(argv[3], "direct") == 0;
  const bool shared = argc > 3 && std::strcmp(argv[3], "shared") == 0;
  const double slowest = rate > 0 ? rate : 100.0;

  // A working folder of its own: the motor driver reads "Dravone.conf" there.
  char pattern[] = "/tmp/bench-chain-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream(dir + "/Dravone.conf") << "conf.default.DeviceFileName: /dev/null\n";
  // Before the controller opens: it maps the file then.
  RemoteView view(dir + "/svm-view");
  ::setenv("SVM_VIEW_FILE", (dir + "/svm-view").c_str(), 1);

  Skeln::Properties config;
  config.setProperty("manager.modules.load_path", BENCH_MODULE_DIR);
  config.setProperty("manager.modules.preload", "Wendral, Hollvin, Dravone");
  config.setProperty("manager.components.precreate", "Dravone, Wendral, Hollvin");
  config.setProperty("manager.components.activate", "all");
  config.setProperty("manager.connections.command",
                     direct ? "Wendral0.velocity > Dravone0.InTargetVelocity"
                            : "Wendral0.velocity > Hollvin0.inVelAuto, Hollvin0.outVel > Dravone0.InTargetVelocity");
  config.setProperty("exec_cxt.periodic.rate", "100");
  config.setProperty("logger.log_level", "INFO");
  config.setProperty("logger.file_name", dir + "/chain.log");
  if (shared) {
    config.setProperty("component.Wendral0.exec_cxt.group", "command");
    config.setProperty("component.Hollvin0.exec_cxt.group", "command");
  }
  if (rate > 0) {
    config.setProperty("component.Wendral0.exec_cxt.periodic.rate", std::to_string(rate));
    config.setProperty("component.Hollvin0.exec_cxt.periodic.rate", std::to_string(rate));
  }

  std::vector<double> latencies;
  int missed = 0;
  bool started = false;
  {
    DiscardStdout quiet;
    RTC::Manager manager(config);
    started = manager.activateManager();
    RTC::DataFlowComponentBase* follower = manager.findComponent("Wendral0");
    RTC::DataFlowComponentBase* driver = manager.findComponent("Dravone0");
    started = started && follower != nullptr && driver != nullptr && driver->state() == RTC::LifeCycleState::Active;
    if (started) {
      RTC::testing::Writer<Kesh::TimedPose2D> pose;
      RTC::testing::Writer<RTC::Path> segment;
      started = RTC::connectPorts(pose.port, *follower->findInPort("position")) &&
                RTC::connectPorts(segment.port, *follower->findInPort("target_path"));
      RTC::Path spin{};
      spin.type = PATH_SPIN;
      spin.theta = 0.0;
      spin.w = 1.0;
      segment.write(spin);

      const auto period = std::chrono::duration<double>(1.0 / slowest);
      const auto quiet = std::chrono::duration_cast<Clock::duration>(3 * period + std::chrono::milliseconds(10));
      const auto limit = std::chrono::seconds(2);
      std::mt19937 rng(7);
      std::uniform_int_distribution<int> pause(0, static_cast<int>(1e6 / slowest));

      Kesh::TimedPose2D p{};
      p.data.heading = 0.5;
      pose.write(p);
      waitForSettle(view, quiet, std::chrono::seconds(5));
      for (int k = 0; started && k < samples; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
        p.data.heading = -p.data.heading;
        const RemoteView::Command before = view.command();
        const int64_t sent = RemoteView::monotonicNanos();
        pose.write(p);
        int64_t arrived;
        if (waitForChange(view, before, limit, &arrived)) {
          latencies.push_back(static_cast<double>(arrived - sent) / 1e3);
        } else {
          ++missed;
        }
        waitForSettle(view, quiet, std::chrono::seconds(5));
      }
    }
    manager.shutdownComponents();
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);

  const std::string rates = std::string(direct   ? "follower (no switch) at "
                                        : shared ? "follower and switch on one context at "
                                                 : "follower and switch on two contexts at ") +
                            (rate > 0 ? bench::num(rate, "%.0f") + " Hz"
                             : shared ? "100 Hz (deployment)"
                                      : "100 Hz");
  const std::string area = "chain";
  if (!started || latencies.empty()) {
    std::fprintf(stderr, "bench_chain: the chain did not start or never answered\n");
    bench::row(area, "pose to svm_set_veloc, " + rates, "-", "", "", "chain did not run");
    return 1;
  }
  // The bound: a pose may wait a whole follower period before its cycle,
  // and the command a whole driver period before the driver's.
  const double boundUs = 1e6 / slowest + 1000.0;
  const bench::Rounds parts = bench::roundsOf(latencies, 4);
  const bench::Percentiles all = bench::percentilesOf(latencies);
  const std::string note = std::to_string(latencies.size()) + " samples, in 4 parts (median, lowest to highest); max " +
                           bench::duration(all.max) + (missed ? ", " + std::to_string(missed) + " missed" : "") +
                           "; motor driver at 1 kHz";
  const std::string bound = bench::duration(boundUs) + " bound";
  bench::row(area, "pose to svm_set_veloc p50, " + rates, bench::spreadText(parts.p50()), bound,
             bench::ratio(all.p50 / boundUs), note);
  bench::row(area, "pose to svm_set_veloc p99, " + rates, bench::spreadText(parts.p99()), bound,
             bench::ratio(all.p99 / boundUs), "the bound is one follower period plus one driver period");
  return missed ? 1 : 0;
}
