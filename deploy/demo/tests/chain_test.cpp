// The robot chain end to end, in real time: embedded in one manager, and
// split over processes through the naming service and the launcher.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/Spawn.h"
#include "rtc/testing/Process.h"
#include "support/temp_folder.h"

namespace {

std::string source(const std::string& rel) { return std::string(RTC_SOURCE_DIR) + "/" + rel; }
std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }

// A working folder holding what the deployments read from it; kept when
// the test failed, for its logs.
struct WorkFolder {
  support::WorkingFolder folder{"rtc-chain-"};
  std::string path = folder.path();
  WorkFolder() {
    for (const char* f : {"route_map", "Dravone.conf"})
      support::writeFile(folder.file(f), support::readFile(source(std::string("deploy/") + f)));
  }
  ~WorkFolder() {
    if (::testing::Test::HasFailure()) folder.keep();
  }
};

// "Off by D m and H rad" from the monitor's summary.
void expectAtGoal(const std::string& output) {
  EXPECT_NE(output.find("Goal heading reached"), std::string::npos) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("Off by ([0-9.]+) m and ([0-9.]+) rad"))) << output;
  EXPECT_LT(std::stod(m[1]), 0.1) << output;
  EXPECT_LT(std::stod(m[2]), 0.05) << output;
}

// robot-demo on deploy/robot.conf with extra "-o" entries; returns its
// status, with the terminal's text in `output`.
int runDemo(const std::vector<std::string>& overrides, std::string* output, int timeLimit = 150) {
  std::vector<std::string> command = {build("bin/robot-demo"),
                                      "-f",
                                      source("deploy/robot.conf"),
                                      "-o",
                                      "manager.modules.load_path:" + build("modules"),
                                      "-o",
                                      "component.RouteMonitor0.conf.default.time_limit:" + std::to_string(timeLimit)};
  for (const std::string& o : overrides) {
    command.push_back("-o");
    command.push_back(o);
  }
  return RTC::testing::runProgram(command, output, timeLimit + 50);
}

std::vector<std::string> goalAt(double x, double y, double heading) {
  return {"component.Gandry0.conf.default.01_x:" + std::to_string(x),
          "component.Gandry0.conf.default.02_y:" + std::to_string(y),
          "component.Gandry0.conf.default.03_th:" + std::to_string(heading)};
}

// A refused goal: status 1, the planner's reason and the stop on the
// terminal, and the robot still at its start (-1, 0).
void expectRefusedAndStill(int status, const std::string& output, const std::string& reason) {
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("Planner error: cannot plan to the goal"), std::string::npos) << output;
  EXPECT_NE(output.find(reason), std::string::npos) << output;
  EXPECT_NE(output.find("The goal was not reached: the planner could not plan a route to it."), std::string::npos)
      << output;
  EXPECT_EQ(output.find("Goal heading reached"), std::string::npos) << output;
  EXPECT_NE(output.find("Final pose (-1.000, 0.000, 0.000); driven 0.00 m"), std::string::npos) << output;
}

}  // namespace

// A value given at start that does not convert stops the start, in one
// line naming the component, the parameter and the text: no default takes
// its place, and nothing of the deployment is activated.
TEST(RobotChain, AValueAtStartThatDoesNotConvertStopsTheStartNamingIt) {
  struct Case {
    std::string option;
    std::string line;
  } cases[] = {
      {"component.Gandry0.conf.default.03_th:nan",
       "cannot create Gandry0: parameter 03_th: \"nan\" is not a finite number"},
      {"component.Wendral0.conf.default.max_v:0.5x",
       "cannot create Wendral0: parameter max_v: \"0.5x\" is not a finite number"},
      {"component.Odometry0.conf.default.leftWheelID:1.0",
       "cannot create Odometry0: parameter leftWheelID: \"1.0\" is not a whole number from -2147483648 to "
       "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    WorkFolder work;
    std::string output;
    EXPECT_EQ(runDemo({c.option}, &output), 1);
    EXPECT_EQ(output, "The deployment did not start: " + c.line + "; see " + work.path + "/robot.log\n");
    const std::string log = support::readFile(work.path + "/robot.log");
    EXPECT_NE(log.find("ERROR: manager: " + c.line + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("onActivated"), std::string::npos) << log;

    // The manager program alike: the line, and a status that is not 0.
    const int status = RTC::testing::runProgram({build("bin/rtc-manager"), "-f", source("deploy/robot.conf"), "-o",
                                                 "manager.modules.load_path:" + build("modules"), "-o", c.option},
                                                &output, 60);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("ERROR: manager: " + c.line + "\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("onActivated"), std::string::npos) << output;
  }
}

TEST(RobotChain, AGoalNoLinkReachesEndsWithStatusOneAndTheRobotStays) {
  WorkFolder work;
  // The floor's map with one more node that no link reaches.
  std::ofstream(work.path + "/route_map", std::ios::app) << "n 7 -4 0\n";
  std::vector<std::string> overrides = goalAt(7, -4, 0);
  std::string output;
  int status = runDemo(overrides, &output);
  expectRefusedAndStill(status, output,
                        "no route joins the start node (-1.000000, 0.000000) to the goal node (7.000000, -4.000000)");
}

TEST(RobotChain, AGoalFarFromEveryNodeEndsWithStatusOneAndTheRobotStays) {
  WorkFolder work;
  std::string output;
  int status = runDemo(goalAt(500, 0, 0), &output);
  expectRefusedAndStill(status, output, "no route node within 100 m of the goal");
}

// The goal at the corridor's west end, behind the robot: it turns by pi
// first.
TEST(RobotChain, AGoalBehindTheStartIsReachedAfterAHalfTurn) {
  WorkFolder work;
  std::string output;
  int status = runDemo(goalAt(-3, 0, M_PI), &output);
  EXPECT_EQ(status, 0) << output;
  expectAtGoal(output);
  EXPECT_NE(output.find("Route planned: 3 poses"), std::string::npos) << output;
  EXPECT_NE(output.find("goal node (-3.000, 0.000)"), std::string::npos) << output;
}

// The goal attaches to the node the robot stands on: it only turns to the
// goal heading.
TEST(RobotChain, AGoalOnTheStartNodeTurnsTheRobotInPlace) {
  WorkFolder work;
  std::string output;
  int status = runDemo(goalAt(-1, 0.3, M_PI / 2), &output);
  EXPECT_EQ(status, 0) << output;
  expectAtGoal(output);
  EXPECT_NE(output.find("Route planned: 2 poses"), std::string::npos) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("driven ([0-9.]+) m"))) << output;
  EXPECT_LT(std::stod(m[1]), 0.05) << output;
}

// On the way to the south-east room, once the robot has driven half a
// metre, a new goal in the room north of the corridor replaces it.
TEST(RobotChain, ANewGoalMidRouteReplacesTheRouteAndIsReached) {
  WorkFolder work;
  std::string output;
  int status =
      runDemo({"manager.modules.load_path:" + build("modules") + "," + build("test-modules"),
               "manager.modules.preload:Quessa, Navigation, Wendral, Hollvin, Dravone, Odometry, Tiberne, "
               "Gandry, SecondGoal",
               "manager.components.precreate:Dravone, Odometry, Tiberne, Quessa, Navigation, Wendral, "
               "Hollvin, Gandry, SecondGoal",
               "manager.connections.second:Tiberne0.dp_out0 > SecondGoal0.pose, SecondGoal0.goal > Quessa0.goal",
               "component.SecondGoal0.conf.default.x:1", "component.SecondGoal0.conf.default.y:2",
               "component.SecondGoal0.conf.default.heading:1.5707963"},
              &output);
  EXPECT_EQ(status, 0) << output;
  expectAtGoal(output);
  const std::size_t first = output.find("Route planned: 7 poses");
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_NE(output.find("Route planned: 4 poses", first), std::string::npos) << output;
  EXPECT_NE(output.find("goal node (1.000, 2.000), goal heading 1.571"), std::string::npos) << output;
  std::ifstream log(work.path + "/robot.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("second goal (1.000000, 2.000000, 1.570796) sent with the robot at ("), std::string::npos);
}

TEST(RobotChain, EmbeddedReachesTheGoalNodeAndHeading) {
  WorkFolder work;
  std::string output;
  int status = RTC::testing::runProgram(
      {build("bin/robot-demo"), "-f", source("deploy/robot.conf"), "-o",
       "manager.modules.load_path:" + build("modules"), "-o", "component.RouteMonitor0.conf.default.time_limit:150"},
      &output, 200);
  EXPECT_EQ(status, 0) << output;
  expectAtGoal(output);
  EXPECT_NE(output.find("Route planned: 7 poses"), std::string::npos) << output;
  std::ifstream log(work.path + "/robot.log");
  std::stringstream text;
  text << log.rdbuf();
  // Shutting down stopped the motors.
  EXPECT_NE(text.str().find(" The motor is stopped"), std::string::npos);
}

// A terminal that takes nothing (its output stopped with Ctrl-S) holds no
// cycle: the progress waits in the demo's own buffer, the drive ends at the
// goal, and the demo ends without waiting for the terminal.
TEST(RobotChain, AStoppedTerminalHoldsNoCycleAndTheDemoStillEndsAtTheGoal) {
  WorkFolder work;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  ASSERT_EQ(write(master, "\x13", 1), 1);  // Ctrl-S typed at the terminal
  RTC::SpawnOptions options;
  options.stdoutFd = slave;
  options.stderrFd = slave;
  const auto pid = RTC::spawnProgram(
      build("bin/robot-demo"),
      {"robot-demo", "-f", source("deploy/robot.conf"), "-o", "component.RouteMonitor0.conf.default.time_limit:150"},
      options);
  close(slave);
  ASSERT_TRUE(pid) << pid.error();
  int status = 0;
  pid_t ended = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(200);
  while ((ended = waitpid(pid.value(), &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (ended == 0) {
    kill(pid.value(), SIGKILL);
    waitpid(pid.value(), nullptr, 0);
  }
  close(master);
  ASSERT_NE(ended, 0) << "robot-demo did not end while its terminal was stopped";
  // Status 0 only when the monitor saw the goal heading reached at the goal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream log(work.path + "/robot.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find(" The motor is stopped"), std::string::npos);
}

TEST(RobotChain, DistributedOverProcessesReachesTheGoalAndStopsTheMotors) {
  WorkFolder work;
  std::ifstream in(source("deploy/robot-distributed.conf"));
  std::stringstream conf;
  conf << in.rdbuf();
  std::string text = conf.str();
  // The same deployment with the route monitor as one more program; the
  // deployment ends when the monitor does.
  text = std::regex_replace(text, std::regex("-f distributed/"), "-f " + source("deploy/distributed/"));
  text = std::regex_replace(text, std::regex("\nactivate: "), "\nactivate: RouteMonitor0, ");
  text +=
      "program.monitor: robot-demo -o demo.attach:no -o manager.components.precreate: -o "
      "component.RouteMonitor0.conf.default.time_limit:150\n"
      "components: Dravone0, Odometry0, Tiberne0, Quessa0, Navigation0, Wendral0, Hollvin0, Gandry0, RouteMonitor0\n"
      "connect.m1: Quessa0.min_path > RouteMonitor0.route\n"
      "connect.m2: Navigation0.status > RouteMonitor0.state\n"
      "connect.m3: Tiberne0.dp_out0 > RouteMonitor0.pose\n"
      "until: monitor\n";
  std::ofstream(work.path + "/launch.conf") << text;
  std::string output;
  int status = RTC::testing::runProgram({build("bin/rtc-launch"), work.path + "/launch.conf"}, &output, 220);
  EXPECT_EQ(status, 0) << output;
  expectAtGoal(output);
  EXPECT_NE(output.find(" The motor is stopped"), std::string::npos) << output;
  EXPECT_NE(output.find("deployment stopped"), std::string::npos) << output;
}
