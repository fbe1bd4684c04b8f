// The fault matrix: ordinary faults injected into real processes, each
// ending with the wheels commanded to zero or the robot carrying on
// correctly. The robot chain runs as the distributed deployment under the
// launcher; the stand-in controller of the motor driver's process shows
// what its motors are commanded through its view file (SVM_VIEW_FILE),
// which outlives that process like a real controller outlives its driver.
// The time to a zero command is taken from the controller's own record of
// when its motors stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "rtc/Spawn.h"
#include "rtc/testing/Process.h"
#include "support/temp_folder.h"
#include "support/xvfb_display.h"
#include "svm_testing.h"
#include "window_grab.h"

using svm_testing::Call;
using svm_testing::RemoteView;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The bound on the time to a zero command; the sanitizer build runs every
// process several times slower, so only the outcome counts there.
const double kZeroWithin = kSanitized ? 5.0 : 0.6;

std::string source(const std::string& rel) { return std::string(RTC_SOURCE_DIR) + "/" + rel; }
std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }

using support::readFile;

double seconds(int64_t nanos) { return nanos * 1e-9; }

// The motor driver's limit on a wheel's speed change in one cycle, in
// controller units, with the settings of the distributed deployment: its
// Acceleration_limit 50 over a 100 Hz cycle on wheels of 0.1 m gives
// 5 rad/s per cycle; a unit is one encoder count per 10 ms, with 4 x 2000
// counts per motor turn and 66.22 motor turns per wheel turn.
const double kWheelStepUnits = 50.0 * 0.01 / 0.1 / (6.283185307179586 / (66.22 * 4 * 2000 * 0.01));
const int64_t kDriverCycleNanos = 10000000;

// A segment as the follower prints it when it takes one.
struct PrintedSegment {
  int type = -1;
  double x = 0, y = 0, theta = 0, v = 0, w = 0;
};
PrintedSegment segmentOf(const std::string& line) {
  PrintedSegment s;
  if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf", &s.type, &s.x, &s.y, &s.theta, &s.v, &s.w) != 6) s.type = -1;
  return s;
}
// The pose source's printed pose (x, y); false when there is none.
bool positionOf(const std::string& line, double* x, double* y) {
  double th;
  return std::sscanf(line.c_str(), "%*d : X=%lf Y=%lf Th=%lf", x, y, &th) == 3;
}

// A fresh working folder holding what the deployments read; the test runs
// in it.
struct WorkFolder {
  support::WorkingFolder folder{"rtc-fault-matrix-"};
  std::string path = folder.path();
  WorkFolder() {
    for (const char* f : {"route_map", "Dravone.conf", "509map.jpg"})
      support::writeFile(folder.file(f), readFile(source(std::string("deploy/") + f)));
    if (mkdir(folder.file("distributed").c_str(), 0755) != 0) std::abort();
    for (const char* f : {"Command.conf", "Dravone.conf", "Gandry.conf", "Odometry.conf", "Quessa.conf", "common.conf"})
      support::writeFile(folder.file("distributed/") + f, readFile(source(std::string("deploy/distributed/") + f)));
  }
  // Kept when the test failed, for its logs.
  ~WorkFolder() {
    if (::testing::Test::HasFailure()) {
      std::printf("logs kept in %s\n", path.c_str());
      folder.keep();
    }
  }
};

enum class Fault {
  LaserSeesNothing,
  SourceKilled,
  SourceStopped,
  ReadFails,
  SendFails,
  NanSample,
  DisplayLosesX,
  LauncherKilled,
  LauncherHungUp,
  PoseStopped,
  NavigatorStopped,
  OutputUnread,
};

struct Case {
  const char* name;
  Fault fault;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The launcher's programs by label, from their command lines.
std::map<std::string, pid_t> childrenOf(pid_t parent) {
  std::map<std::string, pid_t> out;
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  for (pid_t pid; list >> pid;) {
    std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::smatch m;
    if (std::regex_search(cmdline, m, std::regex("manager\\.name:([A-Za-z]+)")))
      out[m[1]] = pid;
    else if (cmdline.find("omniNames") != std::string::npos)
      out["omniNames"] = pid;
  }
  return out;
}

// Running, not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The launcher's standard output, drained on a thread of its own: the
// programs share it, and a full pipe would stall them.
class Output {
 public:
  explicit Output(RTC::testing::Process& p)
      : m_thread([this, &p] {
          std::string line;
          while (!m_stop) {
            if (!p.readLine(&line, 0.2)) continue;  // quiet for a while, or ended
            std::lock_guard<std::mutex> g(m_mutex);
            if (line.find("naming service at") != std::string::npos || line.find("deployment") != std::string::npos ||
                line.find("rtc-launch") != std::string::npos)
              m_kept += line + "\n";
            else if (std::regex_match(line, m_poseLine))
              m_lastPose = line;
            else if (std::regex_match(line, m_segmentLine))
              m_lastSegment = line;
          }
        }) {}
  ~Output() {
    m_stop = true;
    m_thread.join();
  }
  std::string kept() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_kept;
  }
  // The pose source's newest printed pose, the follower's newest segment.
  std::string lastPose() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lastPose;
  }
  std::string lastSegment() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lastSegment;
  }
  bool waitFor(const std::string& text, double timeoutSeconds) {
    for (int i = 0; i < timeoutSeconds * 20; ++i) {
      if (kept().find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }

 private:
  const std::regex m_poseLine{"[0-9]+ : X=-?[0-9.]+ Y=-?[0-9.]+ Th=-?[0-9.]+"};
  const std::regex m_segmentLine{"-?[0-9]+( -?[0-9]+\\.[0-9]+){5}"};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::string m_kept;
  std::string m_lastPose;
  std::string m_lastSegment;
  std::thread m_thread;
};

template <class Pred>
bool waitUntil(Pred pred, double timeoutSeconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    usleep(5000);
  }
  return pred();
}

class FaultMatrix : public ::testing::TestWithParam<Case> {
 protected:
  // The distributed robot chain with the extra programs a fault needs; the
  // motor driver logs its warnings and errors to a file of its own.
  std::string writeDeployment(bool display) {
    std::string text = readFile(source("deploy/robot-distributed.conf"));
    text +=
        "\nprogram.Dravone: Dravone -f distributed/Dravone.conf -o logger.log_level:WARN -o "
        "logger.file_name:dravone.log\n";
    text += "program.Nan: fault_nan_source -f distributed/common.conf\n";
    text += "connect.nan: NanSource0.velocity > Dravone0.InTargetVelocity\n";
    std::string components =
        "Dravone0, Odometry0, Tiberne0, Quessa0, Navigation0, Wendral0, Hollvin0, Gandry0, NanSource0";
    std::string activate = "Dravone0, Odometry0, Tiberne0, Quessa0, Navigation0, Wendral0, Hollvin0, Gandry0";
    if (display) {
      text += "program.Display: Brastel -f distributed/common.conf\n";
      text += "connect.display: Tiberne0.dp_out0 > Brastel0.position\n";
      text += "optional: Display\n";
      components += ", Brastel0";
      activate += ", Brastel0";
    }
    text += "components: " + components + "\nactivate: " + activate + "\n";
    std::ofstream("matrix.conf") << text;
    return "matrix.conf";
  }

  void runLaserSeesNothing();
  void runDistributed(Fault fault);
  void expectDrivingResumes(const RemoteView& view, pid_t poseProgram, int64_t stoppedAt);
  void runOutputUnread();

  WorkFolder work;
};

// The obstacle deployment with a laser that sees only the box on the
// route (no walls): most scans give no point, and the robot must still
// reach its goal, clear of the box.
void FaultMatrix::runLaserSeesNothing() {
  std::string output;
  const int status = RTC::testing::runProgram(
      {build("bin/robot-demo"), "-f", source("deploy/obstacles.conf"), "-o",
       "manager.modules.load_path:" + build("modules"), "-o", "component.RouteMonitor0.conf.default.time_limit:150",
       "-o", "component.ScanSource0.conf.default.world:box 2.0 -0.3 2.3 0.05"},
      &output, 200);
  const std::string log = readFile(work.path + "/robot.log");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Goal heading reached"), std::string::npos) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("ScanSource: closest approach ([0-9.]+) m"))) << output;
  EXPECT_GT(std::stod(m[1]), 0.2) << m[0];
  std::printf("laser sees only the box: %s; %s\n", m[0].str().c_str(),
              status == 0 ? "reached the goal" : "did not reach the goal");
}

// The pose program stopped at `stoppedAt` goes on 3 s later: the robot
// drives again, its wheel commands rising by no more than the motor
// driver's limit per cycle.
void FaultMatrix::expectDrivingResumes(const RemoteView& view, pid_t poseProgram, int64_t stoppedAt) {
  while (RemoteView::monotonicNanos() < stoppedAt + 3000000000LL) usleep(1000);
  RemoteView::Command last = view.command();
  ASSERT_EQ(last.wheels[0], 0);
  const int64_t continuedAt = RemoteView::monotonicNanos();
  kill(poseProgram, SIGCONT);
  double steepest = 0;  // units per driver cycle
  int64_t movingAt = 0;
  for (int64_t now = continuedAt; now < continuedAt + 10000000000LL; now = RemoteView::monotonicNanos()) {
    const RemoteView::Command c = view.command();
    if (c.sinceNanos != last.sinceNanos) {
      const double cycles = std::max<double>(1, std::round(double(c.sinceNanos - last.sinceNanos) / kDriverCycleNanos));
      for (int i = 0; i < 2; ++i) steepest = std::max(steepest, std::abs(c.wheels[i] - last.wheels[i]) / cycles);
      last = c;
    }
    if (movingAt == 0 && c.wheels[0] != 0) movingAt = now;
    if (movingAt != 0 && now - movingAt > 1000000000LL) break;
    usleep(500);
  }
  ASSERT_NE(movingAt, 0) << "the robot did not drive again";
  EXPECT_LE(steepest, kWheelStepUnits);
  std::printf(
      "%s: driving again %.3f s after SIGCONT, the wheel commands rising by at most %.0f units per cycle "
      "(the limit %.0f)\n",
      GetParam().name, seconds(movingAt - continuedAt), steepest, kWheelStepUnits);
}

void FaultMatrix::runDistributed(Fault fault) {
  const bool display = fault == Fault::DisplayLosesX;
  std::unique_ptr<support::XvfbDisplay> x;
  if (display) {
    x = std::make_unique<support::XvfbDisplay>();
    ASSERT_TRUE(x->running()) << x->status();
    setenv("DISPLAY", x->name().c_str(), 1);
  }
  const std::string conf = writeDeployment(display);
  RemoteView view(work.path + "/controller.view");
  setenv("SVM_VIEW_FILE", (work.path + "/controller.view").c_str(), 1);
  RTC::testing::Process launcher({build("bin/rtc-launch"), conf}, work.path + "/launcher.err");
  unsetenv("SVM_VIEW_FILE");
  Output out(launcher);
  ASSERT_TRUE(out.waitFor("deployment running", 60)) << out.kept() << readFile("launcher.err");
  std::smatch m;
  const std::string kept = out.kept();
  ASSERT_TRUE(std::regex_search(kept, m, std::regex("naming service at ([0-9.:]+)")));
  const std::string naming = m[1];
  const std::map<std::string, pid_t> programs = childrenOf(launcher.pid());
  ASSERT_TRUE(programs.count("Dravone") && programs.count("Command") && programs.count("omniNames")) << programs.size();

  // Driving: the motors are commanded to move, in a straight line for the
  // NaN sample (so that no stop of the route itself is taken for its).
  // A stalled pose or navigator on a line at full speed, with the line's
  // point still ahead.
  const bool stall = fault == Fault::PoseStopped || fault == Fault::NavigatorStopped;
  const bool straight = fault == Fault::NanSample || stall;
  ASSERT_TRUE(waitUntil(
      [&] {
        const RemoteView::Command c = view.command();
        const PrintedSegment seg = segmentOf(out.lastSegment());
        return c.known && c.wheels[0] != 0 && (!straight || c.wheels[0] == c.wheels[1]) &&
               RemoteView::monotonicNanos() - c.sinceNanos > 200000000 && (!stall || (seg.type == 2 && seg.v == 0.4));
      },
      60))
      << "the robot never drove";
  const uint64_t stopsBefore = view.command().stops;

  int64_t faultAt = RemoteView::monotonicNanos();
  switch (fault) {
    case Fault::SourceKilled: kill(programs.at("Command"), SIGKILL); break;
    case Fault::SourceStopped: kill(programs.at("Command"), SIGSTOP); break;
    case Fault::ReadFails: view.injectFault(Call::GetPosit, 1, -1); break;
    case Fault::SendFails: view.injectFault(Call::SetVeloc, 1, 1); break;
    case Fault::NanSample:
      // The sample shares the driver's state port with the follower's
      // commands, where only the newest counts: one overwritten before the
      // driver read it did no harm, and the source is activated again.
      for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string ctl = build("bin/rtc-ctl");
        std::string said;
        if (attempt > 0) RTC::testing::runProgram({ctl, "-n", naming, "deactivate", "NanSource0"}, &said);
        faultAt = RemoteView::monotonicNanos();
        ASSERT_EQ(RTC::testing::runProgram({ctl, "-n", naming, "activate", "NanSource0"}, &said), 0) << said;
        if (waitUntil([&] { return view.command().stops > stopsBefore; }, 0.5)) break;
      }
      break;
    case Fault::DisplayLosesX:
      // Once its window is up: the X server goes away under a running display.
      ASSERT_TRUE(waitUntil([&] { return !brastel_test::grabWindow(x->name(), "Display").empty(); }, 60))
          << "the display's window never appeared";
      faultAt = RemoteView::monotonicNanos();
      x->kill();
      break;
    case Fault::LauncherKilled: launcher.signal(SIGKILL); break;
    case Fault::LauncherHungUp: launcher.signal(SIGHUP); break;
    case Fault::PoseStopped: kill(programs.at("Odometry"), SIGSTOP); break;
    case Fault::NavigatorStopped: kill(programs.at("Navigation"), SIGSTOP); break;
    case Fault::LaserSeesNothing:
    case Fault::OutputUnread: break;
  }

  if (fault == Fault::DisplayLosesX) {
    // The display says so and ends alone; the robot drives on.
    EXPECT_TRUE(
        waitUntil([&] { return readFile("launcher.err").find("rtc-launch: Display ended") != std::string::npos; }, 10));
    const std::string err = readFile("launcher.err");
    // The toolkit's words, or those of the X library under it.
    EXPECT_TRUE(err.find("The X11 connection broke") != std::string::npos ||
                err.find("X connection to " + x->name() + " broken") != std::string::npos);
    const uint64_t accepted = view.command().accepted;
    usleep(1000 * 1000);
    const RemoteView::Command c = view.command();
    EXPECT_GT(c.accepted, accepted + 100) << "the motor driver stopped commanding";
    EXPECT_TRUE(c.wheels[0] != 0 || c.wheels[1] != 0) << "the robot stopped";
    for (const auto& p : programs) {
      if (p.first == "Display") continue;
      EXPECT_TRUE(alive(p.second)) << p.first << " ended";
    }
    std::printf("%s: the display ended alone; the robot drives on\n", GetParam().name);
    launcher.signal(SIGINT);
    launcher.wait(30);
    unsetenv("DISPLAY");
    return;
  }
  // The stalled navigator's robot drives up to its line's point first.
  ASSERT_TRUE(waitUntil([&] { return view.command().stops > stopsBefore; }, fault == Fault::NavigatorStopped ? 20 : 10))
      << "never commanded to zero";
  if (fault == Fault::NavigatorStopped) {
    // At rest a second later, by the motor driver's command, no farther
    // than 0.8 m past the line through the segment's point square to it.
    usleep(1000 * 1000);
    const RemoteView::Command c = view.command();
    EXPECT_EQ(c.wheels[0], 0);
    EXPECT_EQ(c.wheels[1], 0);
    EXPECT_EQ(c.byWatchdog, false);
    const PrintedSegment seg = segmentOf(out.lastSegment());
    ASSERT_EQ(seg.type, 2) << out.lastSegment();
    double x = 0, y = 0;
    ASSERT_TRUE(positionOf(out.lastPose(), &x, &y)) << out.lastPose();
    const double past = (x - seg.x) * std::cos(seg.theta) + (y - seg.y) * std::sin(seg.theta);
    EXPECT_LE(past, 0.8) << out.lastPose();
    EXPECT_GT(past, 0.0) << out.lastPose();
    std::printf("%s: at rest %.3f m past the line through (%.2f, %.2f), zero %.3f s after the stop\n", GetParam().name,
                past, seg.x, seg.y, seconds(c.lastStopNanos - faultAt));
  } else if (fault == Fault::NanSample) {
    // One bad sample, one stop; the next good command drives on.
    const RemoteView::Command stop = view.command();
    EXPECT_LE(seconds(stop.lastStopNanos - faultAt), kZeroWithin);
    EXPECT_TRUE(waitUntil([&] { return view.command().wheels[0] != 0; }, 5)) << "the robot did not drive on";
    std::printf("%s: zero after %.3f s\n", GetParam().name, seconds(stop.lastStopNanos - faultAt));
  } else {
    // The zero stands: a second later the motors are still commanded to
    // zero, and the stop that counts is the last one.
    usleep(1000 * 1000);
    const RemoteView::Command c = view.command();
    EXPECT_EQ(c.wheels[0], 0);
    EXPECT_EQ(c.wheels[1], 0);
    const double took = seconds(c.lastStopNanos - faultAt);
    EXPECT_GE(took, 0.0);
    EXPECT_LE(took, kZeroWithin) << (c.byWatchdog ? "stopped by the controller's watchdog" : "");
    std::printf("%s: zero after %.3f s%s\n", GetParam().name, took,
                c.byWatchdog ? " (the controller's watchdog)" : " (the motor driver)");
    // Only the controller's watchdog may stop a driver that can no longer
    // send; everywhere else the motor driver itself commands the stop.
    EXPECT_EQ(c.byWatchdog, false) << GetParam().name;
  }

  const std::string driverLog = readFile("dravone.log");
  switch (fault) {
    case Fault::SourceStopped:
      EXPECT_NE(driverLog.find(" Velocity target older than 0.5 s"), std::string::npos) << driverLog;
      break;
    case Fault::ReadFails:
      EXPECT_NE(driverLog.find(" svm_get_posit failed (result 1): the motors are commanded to zero"), std::string::npos)
          << driverLog;
      break;
    case Fault::SendFails:
      EXPECT_NE(driverLog.find(" svm_set_veloc failed (result 1): the motors are commanded to zero"), std::string::npos)
          << driverLog;
      break;
    case Fault::NanSample:
      EXPECT_NE(driverLog.find(" Velocity target not finite"), std::string::npos) << driverLog;
      break;
    case Fault::PoseStopped:
      EXPECT_NE(readFile("launcher.err").find("pose older than 0.5 s"), std::string::npos);
      break;
    case Fault::NavigatorStopped:
      EXPECT_NE(readFile("launcher.err").find("past the line through"), std::string::npos);
      break;
    default: break;
  }

  switch (fault) {
    case Fault::SourceStopped:
    case Fault::ReadFails:
    case Fault::SendFails:
    case Fault::NanSample:
    case Fault::PoseStopped:
    case Fault::NavigatorStopped:
      // The programs not at fault run on.
      for (const auto& p : programs) EXPECT_TRUE(alive(p.second)) << p.first << " ended";
      if (fault == Fault::SourceStopped) kill(programs.at("Command"), SIGCONT);
      if (fault == Fault::NavigatorStopped) kill(programs.at("Navigation"), SIGCONT);
      if (fault == Fault::PoseStopped) expectDrivingResumes(view, programs.at("Odometry"), faultAt);
      break;
    case Fault::SourceKilled:
      // The launcher saw the program end and stopped the deployment in
      // order, so the motor driver commanded the zero before its own
      // half-second bound (which the stopped source shows).
      EXPECT_TRUE(waitUntil(
          [&] { return readFile("launcher.err").find("rtc-launch: Command ended unexpectedly") != std::string::npos; },
          10));
      break;
    case Fault::LauncherKilled:
    case Fault::LauncherHungUp:
      // Nothing is left behind, the naming service included.
      for (const auto& p : programs)
        EXPECT_TRUE(waitUntil([&] { return !alive(p.second); }, 20)) << p.first << " is still running";
      break;
    case Fault::LaserSeesNothing:
    case Fault::DisplayLosesX:
    case Fault::OutputUnread: break;
  }
  if (fault == Fault::LauncherHungUp) {
    const int status = launcher.wait(20);
    EXPECT_TRUE(WIFEXITED(status)) << status;
  } else if (fault != Fault::LauncherKilled) {
    launcher.signal(SIGINT);
    launcher.wait(30);
  }
}

// The launcher's standard output and error: one pipe, read only while a
// test lets it. Keeps the lines of the launcher itself.
class PausedOutput {
 public:
  explicit PausedOutput(int fd)
      : m_fd(fd), m_thread([this] {
          std::string partial;
          char chunk[65536];
          while (!m_stop) {
            struct pollfd p = {m_fd, POLLIN, 0};
            if (!m_reading || poll(&p, 1, 50) <= 0) {
              usleep(10000);
              continue;
            }
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0) break;
            partial.append(chunk, static_cast<size_t>(n));
            for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
              const std::string line = partial.substr(0, nl);
              std::lock_guard<std::mutex> g(m_mutex);
              if (line.find("deployment") != std::string::npos || line.find("rtc-launch") != std::string::npos)
                m_kept += line + "\n";
            }
          }
        }) {}
  ~PausedOutput() {
    m_reading = true;
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  void reading(bool on) { m_reading = on; }
  std::string kept() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_kept;
  }

 private:
  int m_fd;
  std::atomic<bool> m_reading{true};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::string m_kept;
  std::thread m_thread;
};

// Nobody reads the launcher's output for five seconds while the motor
// driver traces each of its 1 kHz cycles there (fourteen lines at INFO):
// the driver's cycle runs on, a stale velocity target still gives zero,
// and SIGINT still ends the deployment in order.
void FaultMatrix::runOutputUnread() {
  const std::string conf = writeDeployment(false);
  // The motor driver as the deployment has it: INFO on standard error.
  std::ofstream(conf, std::ios::app) << "program.Dravone: Dravone -f distributed/Dravone.conf\n";
  RemoteView view(work.path + "/controller.view");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  RTC::SpawnOptions options;
  options.stdoutFd = fds[1];
  options.stderrFd = fds[1];
  options.stopWithParent = true;
  setenv("SVM_VIEW_FILE", (work.path + "/controller.view").c_str(), 1);
  const auto started = RTC::spawnProgram(build("bin/rtc-launch"), {build("bin/rtc-launch"), conf}, options);
  unsetenv("SVM_VIEW_FILE");
  close(fds[1]);
  ASSERT_TRUE(started) << started.error();
  const pid_t launcher = started.value();
  PausedOutput out(fds[0]);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{launcher};
  ASSERT_TRUE(waitUntil([&] { return out.kept().find("deployment running") != std::string::npos; }, 60)) << out.kept();
  const std::map<std::string, pid_t> programs = childrenOf(launcher);
  ASSERT_TRUE(programs.count("Dravone") && programs.count("Command")) << programs.size();
  ASSERT_TRUE(waitUntil(
      [&] {
        const RemoteView::Command c = view.command();
        return c.known && c.wheels[0] != 0 && RemoteView::monotonicNanos() - c.sinceNanos > 200000000;
      },
      60))
      << "the robot never drove";

  out.reading(false);
  const int64_t unreadFrom = RemoteView::monotonicNanos();
  const uint64_t acceptedBefore = view.command().accepted;
  usleep(1000 * 1000);
  // The velocity source stops: its last target grows stale.
  const uint64_t stopsBefore = view.command().stops;
  const int64_t faultAt = RemoteView::monotonicNanos();
  kill(programs.at("Command"), SIGSTOP);
  EXPECT_TRUE(waitUntil([&] { return view.command().stops > stopsBefore; }, 3)) << "never commanded to zero";
  const RemoteView::Command stop = view.command();
  const double zeroAfter = seconds(stop.lastStopNanos - faultAt);
  EXPECT_LE(zeroAfter, kZeroWithin) << (stop.byWatchdog ? "stopped by the controller's watchdog" : "");
  EXPECT_FALSE(stop.byWatchdog);
  kill(programs.at("Command"), SIGCONT);
  while (RemoteView::monotonicNanos() - unreadFrom < 5000000000) usleep(10000);
  const RemoteView::Command atFive = view.command();
  const double cyclesKept =
      (atFive.accepted - acceptedBefore) / (seconds(RemoteView::monotonicNanos() - unreadFrom) * 1000);
  // The sanitizer build runs the 1 kHz cycle slower in any case.
  EXPECT_GE(cyclesKept, kSanitized ? 0.3 : 0.9) << "the motor driver's cycle was held";

  // SIGINT with the output still unread.
  const int64_t interruptAt = RemoteView::monotonicNanos();
  kill(launcher, SIGINT);
  int status = 0;
  pid_t ended = 0;
  EXPECT_TRUE(waitUntil([&] { return (ended = waitpid(launcher, &status, WNOHANG)) == launcher; }, 20));
  const double shutdown = seconds(RemoteView::monotonicNanos() - interruptAt);
  EXPECT_LE(shutdown, kSanitized ? 15.0 : 3.0);
  if (ended == launcher) reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // In order: the motor driver's deactivation commanded the zero.
  const RemoteView::Command last = view.command();
  EXPECT_EQ(last.wheels[0], 0);
  EXPECT_EQ(last.wheels[1], 0);
  EXPECT_FALSE(last.byWatchdog);
  EXPECT_GT(last.lastStopNanos, interruptAt);
  for (const auto& p : programs)
    EXPECT_TRUE(waitUntil([&] { return !alive(p.second); }, 5)) << p.first << " is still running";
  std::printf("%s: %.1f %% of the 1 kHz cycles kept; zero %.3f s after the source stopped; ended %.2f s after SIGINT\n",
              GetParam().name, cyclesKept * 100, zeroAfter, shutdown);
}

TEST_P(FaultMatrix, TheWheelsAreCommandedToZeroOrTheRobotCarriesOn) {
  if (GetParam().fault == Fault::LaserSeesNothing)
    runLaserSeesNothing();
  else if (GetParam().fault == Fault::OutputUnread)
    runOutputUnread();
  else
    runDistributed(GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    ::testing::Values(
        Case{"LaserSeesNothing", Fault::LaserSeesNothing}, Case{"VelocitySourceKilled", Fault::SourceKilled},
        Case{"VelocitySourceStopped", Fault::SourceStopped}, Case{"EncoderReadFails", Fault::ReadFails},
        Case{"VelocitySendFails", Fault::SendFails}, Case{"OneNanSample", Fault::NanSample},
        Case{"DisplayLosesItsXServer", Fault::DisplayLosesX}, Case{"LauncherKilled", Fault::LauncherKilled},
        Case{"LauncherHungUp", Fault::LauncherHungUp}, Case{"PoseSourceStopped", Fault::PoseStopped},
        Case{"NavigatorStoppedOnALine", Fault::NavigatorStopped}, Case{"OutputNobodyReads", Fault::OutputUnread}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
