// Latency of the command chain of the distributed deployment: from a pose
// written in one process to the wheel command that it causes at the
// stand-in motor controller of the motor driver's process, p50, p99, max.
//
// Two chains run at once, their samples interleaved, so that both see the
// same load:
//  - "one manager", the deployment: the motor driver's and the command's
//    programs started as deploy/robot-distributed.conf starts them (its
//    program lines, read from the file, with the naming service and the
//    manager name the launcher adds), in a working folder holding the
//    shipped deploy/distributed/ and Dravone.conf as they are: follower and
//    velocity switch in one manager sharing one context, logging at INFO;
//    the control tool connects them, and the connection is made in-process;
//  - "split": follower and switch in managers of their own, so that the
//    command makes one more remote hop; each of its managers reads the
//    shipped settings of its part (distributed/common.conf, or
//    distributed/Dravone.conf for the driver).
// In both, the pose comes from this process and the motor driver (1 kHz)
// runs in a process of its own; follower and switch run at 100 Hz. The
// follower turns on the spot towards heading 0 and each pose flips the
// sense of the turn; the time is taken when the controller's command
// changes (the controller's record shared through SVM_VIEW_FILE, stamped
// on the monotonic clock of the driver's process, the same clock as ours).
// Before each pose the chain settles, then a random pause sets a new phase
// against the contexts.
//
//   bench_chain_distributed [samples per chain, default 2000]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PathSegment.h"
#include "Quandrel.hh"
#include "bench_stats.h"
#include "rtc/Component.h"
#include "rtc/Process.h"
#include "svm_testing.h"

namespace {

using svm_testing::RemoteView;

class Feeder : public RTC::DataFlowComponentBase {
 public:
  explicit Feeder(RTC::Manager* m)
      : DataFlowComponentBase(m), pose("pose", poseValue), segment("segment", segmentValue) {
    registerOutPort("pose", pose);
    registerOutPort("segment", segment);
  }
  Kesh::TimedPose2D poseValue{};
  RTC::Path segmentValue{};
  RTC::OutPort<Kesh::TimedPose2D> pose;
  RTC::OutPort<RTC::Path> segment;
};
const char* const feederProfile[] = {"implementation_id", "Feeder", "type_name", "Feeder", "max_instance", "2", ""};
void FeederInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(feederProfile), RTC::Create<Feeder>, RTC::Delete<Feeder>);
}

struct Chain {
  std::string name;  // "A" or "B"
  std::string follower, velocitySwitch, driver;
  std::unique_ptr<RemoteView> view;
  Feeder* feeder = nullptr;
  std::vector<double> latencies;  // microseconds
  int missed = 0;
};

std::string bin(const std::string& name) { return std::string(BENCH_BIN_DIR) + "/" + name; }

// Starts a program as the launcher does: the words of its program line,
// the program looked up among ours, with the naming service and its
// manager name added. Its log (standard error) goes to a file in the
// working folder, as a user keeps a deployment's output, or beside
// $BENCH_PEER_LOG when set, to be kept.
std::unique_ptr<RTC::Process> program(const std::string& naming, const std::string& name,
                                      std::vector<std::string> argv) {
  if (argv[0].find('/') == std::string::npos) argv[0] = bin(argv[0]);
  for (const std::string& o : {"corba.nameservers:" + naming, "manager.name:" + name}) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  const char* kept = getenv("BENCH_PEER_LOG");
  return std::make_unique<RTC::Process>(argv, kept ? std::string(kept) + "-" + name : name + ".log");
}

// A manager of the split chain: the shipped settings of its part, the
// modules and components of its own.
std::unique_ptr<RTC::Process> manager(const std::string& naming, const std::string& name, const std::string& settings,
                                      const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"rtc-manager", "-f", settings, "-o",
                                   std::string("manager.modules.load_path:") + BENCH_MODULE_DIR};
  for (const auto& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  return program(naming, name, argv);
}

// The words of `program.<label>` in the deployment file; empty if missing.
std::vector<std::string> programLine(const Skeln::Properties& deployment, const std::string& label) {
  const std::string line = deployment.getProperty("program." + label);
  std::vector<std::string> words;
  for (const std::string& w : Skeln::split(line, ' '))
    if (!w.empty()) words.push_back(w);
  return words;
}

int ctl(const std::string& naming, std::vector<std::string> args) {
  std::vector<std::string> argv = {bin("rtc-ctl"), "-n", naming};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  int status = RTC::runProgram(argv, &out);
  if (status != 0) std::fprintf(stderr, "rtc-ctl %s: %s", args[0].c_str(), out.c_str());
  return status;
}

// Waits until the command stands still for `quiet`.
void settle(const RemoteView& view, int64_t quietNs, int64_t limitNs) {
  const int64_t end = RemoteView::monotonicNanos() + limitNs;
  while (RemoteView::monotonicNanos() < end) {
    const RemoteView::Command c = view.command();
    if (c.known && RemoteView::monotonicNanos() - c.sinceNanos >= quietNs) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

  Skeln::Properties deployment;
  const std::string deployDir = BENCH_DEPLOY_DIR;
  const auto loaded = deployment.loadFile(deployDir + "/robot-distributed.conf");
  const std::vector<std::string> driverLine = programLine(deployment, "Dravone"),
                                 commandLine = programLine(deployment, "Command");
  if (!loaded || driverLine.empty() || commandLine.empty()) {
    std::fprintf(stderr, "bench_chain_distributed: no program lines Dravone and Command in %s/robot-distributed.conf\n",
                 deployDir.c_str());
    return 1;
  }

  // The working folder of the deployment, as the README sets it up: the
  // shipped settings copied unchanged.
  char pattern[] = "/tmp/bench-chain-dist-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::filesystem::copy(deployDir + "/distributed", dir + "/distributed", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(deployDir + "/Dravone.conf", dir + "/Dravone.conf");

  RTC::NamingService naming;
  const std::string ns = naming.address();
  std::vector<std::unique_ptr<RTC::Process>> peers;
  Chain chains[2];
  // Chain A has the names the deployment's settings give.
  const char* const names[2][4] = {{"A", "Wendral0", "Hollvin0", "Dravone0"},
                                   {"B", "WendralB", "HollvinB", "DravoneB"}};
  for (int i = 0; i < 2; ++i) {
    chains[i].name = names[i][0];
    chains[i].follower = names[i][1];
    chains[i].velocitySwitch = names[i][2];
    chains[i].driver = names[i][3];
  }
  for (Chain& c : chains) {
    const std::string view = dir + "/svm-" + c.name;
    c.view = std::make_unique<RemoteView>(view);  // before the driver starts
    ::setenv("SVM_VIEW_FILE", view.c_str(), 1);
    if (c.name == "A")
      peers.push_back(program(ns, "Dravone", driverLine));
    else
      peers.push_back(
          manager(ns, "DriverB", "distributed/Dravone.conf",
                  {"manager.modules.preload:Dravone", "manager.components.precreate:Dravone?instance_name=DravoneB"}));
  }
  ::unsetenv("SVM_VIEW_FILE");
  // The follower and the switch print every cycle: their output is read
  // away, so that a full pipe never holds up their cycles.
  std::vector<std::thread> drains;
  auto drain = [&drains](RTC::Process* p) {
    drains.emplace_back([p] {
      std::string line;
      while (p->readLine(&line, 3600)) {
      }
    });
  };
  for (auto& p : peers) drain(p.get());
  peers.push_back(program(ns, "Command", commandLine));
  peers.push_back(
      manager(ns, "FollowerB", "distributed/common.conf",
              {"manager.modules.preload:Wendral", "manager.components.precreate:Wendral?instance_name=WendralB"}));
  peers.push_back(
      manager(ns, "SwitchB", "distributed/common.conf",
              {"manager.modules.preload:Hollvin", "manager.components.precreate:Hollvin?instance_name=HollvinB"}));
  for (size_t i = 2; i < peers.size(); ++i) drain(peers[i].get());

  std::vector<std::string> args = {
      "bench", "-o", "corba.nameservers:" + ns, "-o", "manager.name:Bench", "-o", "logger.log_level:WARN"};
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  int cargc = static_cast<int>(args.size());
  RTC::Manager* self = RTC::Manager::init(cargc, cargs.data());
  bool ok = self != nullptr;
  if (ok) {
    FeederInit(self);
    self->activateManager();
    chains[0].feeder = static_cast<Feeder*>(self->createComponent("Feeder?instance_name=FeederA"));
    chains[1].feeder = static_cast<Feeder*>(self->createComponent("Feeder?instance_name=FeederB"));
    ok = chains[0].feeder && chains[1].feeder;
  }
  ok = ok && ctl(ns, {"wait", "20", "Dravone0", "DravoneB", "Wendral0", "Hollvin0", "WendralB", "HollvinB", "FeederA",
                      "FeederB"}) == 0;
  for (const Chain& c : chains) {
    const std::string &w = c.follower, &h = c.velocitySwitch, &d = c.driver, f = "Feeder" + c.name;
    ok = ok && ctl(ns, {"connect", f + ".pose", w + ".position"}) == 0 &&
         ctl(ns, {"connect", f + ".segment", w + ".target_path"}) == 0 &&
         ctl(ns, {"connect", w + ".velocity", h + ".inVelAuto"}) == 0 &&
         ctl(ns, {"connect", h + ".outVel", d + ".InTargetVelocity"}) == 0 && ctl(ns, {"activate", d, h, w}) == 0;
  }
  if (ok) {
    for (Chain& c : chains) {
      c.feeder->segmentValue.type = PATH_SPIN;
      c.feeder->segmentValue.theta = 0.0;
      c.feeder->segmentValue.w = 1.0;
      c.feeder->segment.write();
      c.feeder->poseValue.data.heading = 0.5;
      c.feeder->pose.write();
    }
    const int64_t quiet = 40000000;  // three follower periods and 10 ms
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(0, 10000);
    for (Chain& c : chains) settle(*c.view, quiet, 5000000000LL);
    for (int k = 0; k < 2 * samples; ++k) {
      Chain& c = chains[k % 2];
      std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
      const RemoteView::Command before = c.view->command();
      c.feeder->poseValue.data.heading = -c.feeder->poseValue.data.heading;
      const int64_t sent = RemoteView::monotonicNanos();
      c.feeder->pose.write();
      RemoteView::Command now = before;
      const int64_t limit = sent + 2000000000LL;
      while (RemoteView::monotonicNanos() < limit) {
        now = c.view->command();
        if (now.wheels[0] != before.wheels[0] || now.wheels[1] != before.wheels[1]) break;
        // The controller stamps the change itself: looking less often
        // costs no accuracy and leaves the CPUs to the chain.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (now.wheels[0] != before.wheels[0] || now.wheels[1] != before.wheels[1])
        c.latencies.push_back((now.sinceNanos - sent) / 1e3);
      else {
        ++c.missed;
        std::fprintf(stderr, "chain %s: no change from (%d, %d) within 2 s\n", c.name.c_str(), before.wheels[0],
                     before.wheels[1]);
      }
      settle(*c.view, quiet, 5000000000LL);
    }
  }
  if (self != nullptr) self->shutdownComponents();
  for (auto& p : peers) p->signal(SIGTERM);
  for (auto& t : drains) t.join();
  peers.clear();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "bench_chain_distributed: the chains did not start\n");
    return 1;
  }
  int status = 0;
  const char* labels[] = {"follower and switch in one manager (deployment)", "follower and switch split"};
  for (int i = 0; i < 2; ++i) {
    auto& l = chains[i].latencies;
    if (l.empty()) {
      status = 1;
      continue;
    }
    const double boundUs = 10000.0 + 1000.0;  // one follower period, one driver period
    const bench::Rounds parts = bench::roundsOf(l, 4);
    const bench::Percentiles all = bench::percentilesOf(l);
    const std::string note = std::to_string(l.size()) + " samples, in 4 parts (median, lowest to highest); max " +
                             bench::duration(all.max) +
                             (chains[i].missed ? ", " + std::to_string(chains[i].missed) + " missed" : "") +
                             "; 100 Hz follower, 1 kHz driver in its own process; " +
                             (i == 0 ? "the program lines of robot-distributed.conf and the shipped settings"
                                     : "the shipped settings of each part") +
                             ", logging at INFO to files";
    const std::string bound = bench::duration(boundUs) + " bound";
    bench::row("chain", std::string("distributed, pose to wheel command p50, ") + labels[i],
               bench::spreadText(parts.p50()), bound, bench::ratio(all.p50 / boundUs), note);
    bench::row("chain", std::string("distributed, pose to wheel command p99, ") + labels[i],
               bench::spreadText(parts.p99()), bound, bench::ratio(all.p99 / boundUs),
               "interleaved sample by sample with the other arrangement");
    if (chains[i].missed) status = 1;
  }
  return status;
}
