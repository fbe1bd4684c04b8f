// The demo: runs an embedded deployment with a route monitor attached,
// prints the progress of the drive on the terminal while the components'
// traces go to a log file, and ends by itself when the navigator has
// finished (status 0 only when the final pose is at the goal node and
// heading) or the time limit passes (status 1). The planner's errors are
// shown on the terminal as well as in the log.
//
//   robot-demo -f deploy/robot.conf [-o key:value ...]
// Extra keys: demo.log_file (default "robot.log"), demo.plot_file
// (default "route.png"); the monitor's time limit is
// component.RouteMonitor0.conf.default.time_limit (seconds). With
// demo.attach "no" the monitor is left unconnected, for a launcher to
// connect it to components in other processes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "RouteMonitor.h"
#include "rtc/Spawn.h"

namespace {

// Draws graph, route and trail into a PNG with gnuplot; no shell.
bool plot(const std::string& png) {
  const char* script = "route.gp";
  FILE* f = std::fopen(script, "w");
  if (!f) return false;
  std::fprintf(f,
               "set terminal png size 900,700\nset output '%s'\nset xrange [-8:8]\nset yrange [-6:6]\n"
               "set size ratio -1\nset key outside\n"
               "plot 'path' w l lc rgb '#999999' title 'route graph', 'path2' w l lw 3 lc rgb '#1060c0' title 'route', "
               "'trail' w l lw 2 lc rgb '#d03030' title 'odometry'\n",
               png.c_str());
  std::fclose(f);
  // Its chatter would only clutter the terminal.
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  RTC::SpawnOptions options;
  options.stdoutFd = devnull;
  options.stderrFd = devnull;
  const auto pid = RTC::spawnProgram("/usr/bin/gnuplot", {"gnuplot", script}, options);
  if (devnull >= 0) close(devnull);
  int status = 0;
  if (!pid || !RTC::waitChild(pid.value(), &status)) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A drive counts as done only when the final pose is this close to the
// goal node and the goal heading.
constexpr double kPositionTolerance = 0.1;  // [m]
constexpr double kHeadingTolerance = 0.05;  // [rad]

std::string absolute(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + file;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress goes to the terminal, everything the components print to the
  // log. The terminal's lines go through a buffer of their own, so that a
  // terminal that does not take them (stopped with Ctrl-S, a pipe nobody
  // reads) never holds the monitor's or the planner's cycle. The buffer is
  // never destroyed, as its destructor would wait on such a terminal: the
  // end waits only while the terminal takes lines.
  RouteMonitor::out = new RTC::OutputBuffer(std::make_shared<RTC::FdSink>(dup(1)));
  auto end = [](int status) {
    RouteMonitor::out->flush(std::chrono::milliseconds(500), std::chrono::seconds(10));
    return status;
  };
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return RTC::Manager::helpShown() ? 0 : 2;  // init printed the usage, or why not
  const std::string log = manager->getConfig().getProperty("demo.log_file", "robot.log");
  const std::string png = manager->getConfig().getProperty("demo.plot_file", "route.png");
  int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) {
    std::fprintf(stderr, "robot-demo: cannot write %s\n", log.c_str());
    return 1;
  }
  std::fflush(stdout);
  dup2(logFd, 1);
  dup2(logFd, 2);
  close(logFd);

  // The monitor is created first (so it is active before the goal is sent)
  // and watches the route, the navigator's state and the pose.
  Skeln::Properties& config = manager->getConfig();
  config.setProperty("manager.components.precreate",
                     "RouteMonitor, " + config.getProperty("manager.components.precreate"));
  if (config.getProperty("demo.attach", "yes") == "yes")
    config.setProperty("manager.connections.monitor",
                       config.getProperty("demo.route", "Quessa0.min_path") + " > RouteMonitor0.route, " +
                           config.getProperty("demo.state", "Navigation0.status") + " > RouteMonitor0.state, " +
                           config.getProperty("demo.pose", "Tiberne0.dp_out0") + " > RouteMonitor0.pose");
  // The planner's errors say why a goal was not planned: the terminal gets
  // them too. The manager's first error says why the deployment did not
  // start (a component that could not be created, and why).
  const std::string route = config.getProperty("demo.route", "Quessa0.min_path");
  const std::string planner = route.substr(0, route.find('.'));
  static std::mutex startErrorLock;
  static std::string startError;
  RTC::Logger::setTee([planner](int level, const std::string& name, const std::string& message) {
    if (level > RTC::Logger::ERROR) return;
    if (name == "manager") {
      std::lock_guard<std::mutex> lock(startErrorLock);
      if (startError.empty()) startError = message;
      return;
    }
    if (name != planner) return;
    RouteMonitor::say(Skeln::sprintf("Planner error: %s\n", message.c_str()));
  });
  manager->setModuleInitProc(RouteMonitorInit);
  if (!manager->activateManager()) {
    std::lock_guard<std::mutex> lock(startErrorLock);
    RouteMonitor::say(Skeln::sprintf("The deployment did not start%s%s; see %s\n", startError.empty() ? "" : ": ",
                                     startError.c_str(), absolute(log).c_str()));
    manager->shutdownComponents();
    return end(1);
  }
  RouteMonitor::say(Skeln::sprintf("Deployment running; component traces go to %s\n", absolute(log).c_str()));
  manager->runManager(false);
  std::fflush(stdout);
  RTC::Logger::setTee(nullptr);

  const RouteMonitor::Outcome& o = RouteMonitor::outcome;
  if (!o.finished) {
    RouteMonitor::say("Stopped before the goal was reached.\n");
    return end(1);
  }
  const auto& p = o.pose.data;
  bool atGoal = false;
  if (o.planRefused) {
    RouteMonitor::say(Skeln::sprintf("Final pose (%.3f, %.3f, %.3f); driven %.2f m in %.1f s\n", p.position.x,
                                     p.position.y, p.heading, o.driven, o.seconds));
    RouteMonitor::say("The goal was not reached: the planner could not plan a route to it.\n");
  } else {
    double off = std::hypot(p.position.x - o.goalNode.position.x, p.position.y - o.goalNode.position.y);
    double headingOff = std::fabs(std::remainder(p.heading - o.goal.heading, 2 * M_PI));
    RouteMonitor::say(Skeln::sprintf("Final pose (%.3f, %.3f, %.3f); goal node (%.3f, %.3f), goal heading %.3f\n",
                                     p.position.x, p.position.y, p.heading, o.goalNode.position.x,
                                     o.goalNode.position.y, o.goal.heading));
    RouteMonitor::say(
        Skeln::sprintf("Off by %.3f m and %.3f rad; driven %.2f m in %.1f s\n", off, headingOff, o.driven, o.seconds));
    // Written so that a non-finite pose fails.
    atGoal = off < kPositionTolerance && headingOff < kHeadingTolerance;
    if (!atGoal)
      RouteMonitor::say(
          Skeln::sprintf("The goal was not reached: the final pose is more than %.2f m or %.2f rad off.\n",
                         kPositionTolerance, kHeadingTolerance));
  }
  RouteMonitor::say(Skeln::sprintf("Log: %s\n", absolute(log).c_str()));
  if (plot(png))
    RouteMonitor::say(Skeln::sprintf("Route plot: %s\n", absolute(png).c_str()));
  else
    RouteMonitor::say("Route plot: not drawn (gnuplot failed)\n");
  return end(o.reached && atGoal ? 0 : 1);
}
