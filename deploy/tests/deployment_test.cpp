// The obstacle and the simulated deployments end to end, in real time,
// each through the demo runner in a working folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "rtc/testing/Process.h"
#include "support/temp_folder.h"

namespace {

std::string source(const std::string& rel) { return std::string(RTC_SOURCE_DIR) + "/" + rel; }
std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }

using support::readFile;

// A fresh working folder with what the deployments read from it; the test
// runs in it, since the programs write their plot data and log there.
// Kept when the test failed, for its logs.
struct WorkFolder {
  support::WorkingFolder folder{"rtc-deploy-"};
  std::string path = folder.path();
  WorkFolder() {
    for (const char* f : {"route_map", "Dravone.conf"})
      support::writeFile(folder.file(f), readFile(source(std::string("deploy/") + f)));
  }
  ~WorkFolder() {
    if (::testing::Test::HasFailure()) folder.keep();
  }
};

int runDemo(const std::string& conf, std::vector<std::string> extra, std::string* output) {
  std::vector<std::string> argv = {build("bin/robot-demo"),
                                   "-f",
                                   source("deploy/" + conf),
                                   "-o",
                                   "manager.modules.load_path:" + build("modules"),
                                   "-o",
                                   "component.RouteMonitor0.conf.default.time_limit:150"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return RTC::testing::runProgram(argv, output, 200);
}

}  // namespace

TEST(ObstacleChain, TheAvoiderKeepsTheRobotOffTheBox) {
  WorkFolder work;
  std::string output;
  int status = runDemo("obstacles.conf", {}, &output);
  const std::string log = readFile(work.path + "/robot.log");

  // The avoider had to act: the box lies across the route line.
  EXPECT_TRUE(std::regex_search(log, std::regex("avoiding\\.\\.\\.|slow\\.\\.\\.|stopping\\.\\.|rotate\\.\\.\\.")))
      << output;
  // Ground truth from the scan source: the robot's centre never came within
  // the robot's body radius (0.2 m) of the box or of a wall.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(log, m, std::regex("ScanSource: closest approach ([0-9.]+) m at \\(([-0-9.]+), ([-0-9.]+)\\)")))
      << output;
  EXPECT_GT(std::stod(m[1]), 0.2) << m[0] << "\n" << output;
  // Reaching the goal is not required (the avoider may stop for good); say
  // what happened.
  std::printf("%s; drive %s\n", m[0].str().c_str(), status == 0 ? "reached the goal" : "did not reach the goal");
}

TEST(SimulatedChain, TheModelDrivesToTheGoalNodeAndHeading) {
  WorkFolder work;
  std::string output;
  // The monitor watches the model's true pose, not odometry's estimate: the
  // simulated robot itself must stand at the goal.
  int status = runDemo("simulated.conf", {"-o", "demo.pose:RobotDynamics0.true_pose"}, &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Route planned: 7 poses"), std::string::npos) << output;
  EXPECT_NE(output.find("Waypoint 5 reached"), std::string::npos) << output;
  EXPECT_NE(output.find("Goal heading reached"), std::string::npos) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("Off by ([0-9.]+) m and ([0-9.]+) rad"))) << output;
  EXPECT_LT(std::stod(m[1]), 0.1) << output;
  EXPECT_LT(std::stod(m[2]), 0.05) << output;
  // The drive drawn by gnuplot.
  EXPECT_NE(output.find("Route plot: " + work.path + "/route.png\n"), std::string::npos) << output;
  EXPECT_EQ(readFile(work.path + "/route.png").substr(0, 4), "\x89PNG");
}

// The model and the sensor integration step four times as fast as the
// command side (200 Hz, 5 ms of simulated time a step, beside the 50 Hz
// follower, switch and torque conversion): the in-ports between the two
// rates keep only the newest sample, so neither side acts on a backlog.
TEST(SimulatedChain, AModelFasterThanTheCommandSideStillReachesTheGoal) {
  WorkFolder work;
  std::string output;
  int status =
      runDemo("simulated.conf",
              {"-o", "demo.pose:RobotDynamics0.true_pose", "-o", "component.RobotDynamics0.exec_cxt.group:model", "-o",
               "component.Trevalk0.exec_cxt.group:model", "-o", "component.RobotDynamics0.exec_cxt.periodic.rate:200",
               "-o", "component.RobotDynamics0.conf.default.dt:0.005"},
              &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Goal heading reached"), std::string::npos) << output;
  // The model's own final pose against the goal node the route ends at.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      output, m,
      std::regex("Final pose \\((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\\); goal node \\((-?[0-9.]+), (-?[0-9.]+)\\)")))
      << output;
  const double off = std::hypot(std::stod(m[1]) - std::stod(m[4]), std::stod(m[2]) - std::stod(m[5]));
  EXPECT_LT(off, 0.1) << output;
  std::printf("%s (%.3f m off)\n", m[0].str().c_str(), off);
}
