/*
 * Runs the navigation component in a test harness: poses and routes go into its input ports, a
 * cycle is stepped, and the printed text, status values and path segments are compared. The
 * fixture creates and activates a fresh component for each test, so state carries over between
 * cycles but not between tests. Scenarios count cycles exactly, because the cycle in which a route
 * arrives makes no transition and later ones make at most one. Reading an output drains it, so a
 * check sees what was sent since the previous drain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Navigation.h"
#include "PathSegment.h"
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct P {
  double x, y, heading;
};

using support::pose;

// The sequence gets its length first because indexing a CORBA sequence does not grow it. An empty
// vector gives a route of length 0, which the tests of ignored routes rely on.
Kesh::TimedPath2DSeq route(const std::vector<P>& poses) {
  Kesh::TimedPath2DSeq r;
  r.pose.length(static_cast<CORBA::ULong>(poses.size()));
  for (size_t i = 0; i < poses.size(); ++i) {
    r.pose[i].position.x = poses[i].x;
    r.pose[i].position.y = poses[i].y;
    r.pose[i].heading = poses[i].heading;
  }
  return r;
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This capture spans creation alone: googletest allows one stdout capture at a time, so it has
    // to end before the first cycle() starts another.
    testing::internal::CaptureStdout();
    c = h.create(NavigationInit, "Navigation");
    banner = stdoutSinceCapture();
    ASSERT_NE(c, nullptr);
    positionIn = h.feed<Kesh::TimedPose2D>(c, "position");
    routeIn = h.feed<Kesh::TimedPath2DSeq>(c, "min_path");
    pathOut = h.listen<RTC::Path>(c, "path");
    statusOut = h.listen<RTC::TimedState>(c, "status");
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  }
  static std::string stdoutSinceCapture() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // One cycle, optionally with a pose; returns what it printed.
  std::string cycle(const Kesh::TimedPose2D* robot = nullptr) {
    testing::internal::CaptureStdout();
    // Without a pose the cycle still runs, which lets a test show that a transition needs a fresh
    // pose.
    if (robot != nullptr) positionIn->write(*robot);
    h.step(c);
    return stdoutSinceCapture();
  }
  std::string cycle(const Kesh::TimedPose2D& robot) { return cycle(&robot); }
  // Drains the statuses sent so far and keeps the newest, so a second call with no cycle in
  // between finds nothing. The fallback -1 matches no state. The check is not a fatal one because
  // ASSERT macros cannot be used in a function that returns a value.
  int lastStatus() {
    auto s = statusOut->drain();
    EXPECT_FALSE(s.empty());
    return s.empty() ? -1 : s.back().data;
  }

  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::string banner;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> positionIn;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPath2DSeq>> routeIn;
  std::unique_ptr<RTC::testing::Reader<RTC::Path>> pathOut;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedState>> statusOut;
};
}  // namespace

TEST_F(NavigationTest, ProfilePortsParametersAndBanner) {
  EXPECT_EQ(banner, "Navigation Component ver.0.1\n Initialised\n\n");
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("implementation_id"), "Navigation");
  EXPECT_EQ(p.getProperty("description"), "compornent");
  EXPECT_EQ(p.getProperty("activity_type"), "DataFlowComponent");
  EXPECT_EQ(p.getProperty("language"), "C++");
  EXPECT_EQ(p.getProperty("kind"), "");
  ASSERT_EQ(c->inPorts().size(), 2u);
  ASSERT_EQ(c->outPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->typeName(), "TimedPose2D");
  EXPECT_EQ(c->inPorts()[1]->typeName(), "TimedPath2DSeq");
  EXPECT_EQ(c->outPorts()[0]->typeName(), "Path");
  EXPECT_EQ(c->outPorts()[1]->typeName(), "TimedState");
  auto params = c->configuration().current();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "judge_radius");
  EXPECT_EQ(params[0].value, "0.1");
  EXPECT_EQ(params[1].name, "max_vel");
  EXPECT_EQ(params[1].value, "0.4");
}

TEST_F(NavigationTest, BeforeAnyRouteEveryCycleSendsStatusZeroAndNoSegment) {
  for (int i = 0; i < 3; ++i) {
    auto robot = pose(i, 0, 0.1 * i);
    EXPECT_EQ(cycle(robot), "");
    EXPECT_EQ(lastStatus(), 0);
  }
  cycle();
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_TRUE(pathOut->drain().empty());
}

TEST_F(NavigationTest, ThePlannersTwoPoseRouteOnlyTurnsAndEndsInStateZero) {
  const auto robot = pose(0.5, 0.25, 0.0);
  routeIn->write(route({{0.5, 0.25, 0.0}, {3.0, 2.0, 1.2}}));
  EXPECT_EQ(cycle(robot), "0 0.500000 0.250000 0.000000\n1 3.000000 2.000000 1.200000\n");
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);  // no transition in the arrival cycle
  EXPECT_TRUE(pathOut->drain().empty());

  // The robot's own pose has taken the place of pose 0, so the heading difference is 0 and no turn
  // is needed.
  EXPECT_EQ(cycle(robot), "0 no turn\n");
  EXPECT_EQ(lastStatus(), navigation::STATE_START_LINE);
  EXPECT_EQ(cycle(robot), "");  // waypoint 0 is the robot itself: passed over
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);
  // Waypoint 1 is the last of the route, so selection goes straight to the final turn and the
  // position (3, 2) is not approached.
  EXPECT_EQ(cycle(robot), "");
  EXPECT_EQ(lastStatus(), navigation::STATE_FINAL_TURN);
  cycle();  // no pose, no transition
  EXPECT_EQ(lastStatus(), navigation::STATE_FINAL_TURN);
  // Against the goal heading 1.2 this pose is 0.6 off and the spin goes on; the next one is 0.01
  // off, which is close enough to finish.
  EXPECT_EQ(cycle(pose(0.5, 0.25, 0.6)), "");
  EXPECT_EQ(cycle(pose(0.5, 0.25, 1.19)), "1 goal\n");
  EXPECT_EQ(lastStatus(), navigation::STATE_GOAL);

  auto segments = pathOut->drain();
  ASSERT_EQ(segments.size(), 3u);
  // This stop comes from passing over waypoint 0. The spin starts the final turn, and the closing
  // stop is sent once the heading is reached.
  EXPECT_EQ(segments[0].type, PATH_STOP);
  EXPECT_EQ(segments[1].type, PATH_SPIN);
  EXPECT_DOUBLE_EQ(segments[1].theta, 1.2);
  EXPECT_DOUBLE_EQ(segments[1].w, 1.0);
  EXPECT_EQ(segments[2].type, PATH_STOP);
  EXPECT_DOUBLE_EQ(segments[2].theta, 1.2);
  for (const RTC::Path& s : segments) {
    EXPECT_NE(s.type, PATH_LINE);  // turns only
    EXPECT_EQ(s.coordinate, 0);
    EXPECT_EQ(s.r, 0.0);
    EXPECT_EQ(s.tm.sec, 0u);
    EXPECT_EQ(s.tm.nsec, 0u);
  }
}

TEST_F(NavigationTest, ANewRouteWhileFollowingALineSendsNothingAndRestarts) {
  const auto robot = pose(0, 0, 0);
  routeIn->write(route({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
  cycle(robot);
  for (int i = 0; i < 4; ++i) cycle(robot);  // no turn, pass over, no turn, line follow
  ASSERT_EQ(lastStatus(), navigation::STATE_LINE_FOLLOW);
  auto sent = pathOut->drain();
  // Of the four cycles only the pass-over (a stop) and the line start send a segment; the two "no
  // turn" results put nothing on the path port.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].type, PATH_LINE);

  routeIn->write(route({{9, 9, 0}, {0, 3, 1.5}}));
  auto moved = pose(1.0, 0, 0);
  EXPECT_EQ(cycle(moved), "0 9.000000 9.000000 0.000000\n1 0.000000 3.000000 1.500000\n");
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);
  EXPECT_TRUE(pathOut->drain().empty());
  EXPECT_EQ(cycle(moved), "0 no turn\n");  // starts from the robot's pose, not (9, 9)
}

TEST_F(NavigationTest, ARouteBeforeAnyPoseWaitsForTheFirstPose) {
  routeIn->write(route({{0, 0, 0}}));
  EXPECT_EQ(cycle(), "0 0.000000 0.000000 0.000000\n");
  for (int i = 0; i < 3; ++i) cycle();
  // SELECT is already reported while the route waits for a pose, so this status alone does not
  // show that a waypoint is being worked on.
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);
  EXPECT_TRUE(pathOut->drain().empty());

  cycle(pose(2, 1, 0.3));  // taken as the route's first pose; no transition yet
  EXPECT_TRUE(pathOut->drain().empty());
  cycle(pose(2, 1, 0.3));
  auto sent = pathOut->drain();
  // The robot already faces 0.3, yet a spin is sent: for the last waypoint the turn is started
  // even when no turning is needed.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, PATH_SPIN);
  EXPECT_DOUBLE_EQ(sent[0].theta, 0.3);  // the robot's heading, not the origin's
}

TEST_F(NavigationTest, RoutesWithoutPosesOrWithNonFiniteNumbersAreIgnored) {
  LogCapture log(RTC::Logger::WARN);
  const auto robot = pose(0, 0, 0);
  routeIn->write(route({}));
  EXPECT_EQ(cycle(robot), "");
  EXPECT_EQ(lastStatus(), navigation::STATE_GOAL);

  routeIn->write(route({{0, 0, 0}}));
  cycle(robot);
  cycle(robot);
  ASSERT_EQ(lastStatus(), navigation::STATE_FINAL_TURN);
  pathOut->drain();

  routeIn->write(route({}));
  // Both routes are pending in the same cycle and each gets its own warning, which makes three
  // with the empty route at the start of the test.
  routeIn->write(route({{0, 0, 0}, {1, kNaN, 0}}));
  // This pose is 0.5 off the one-pose route's heading of 0, so the final turn goes on silently;
  // the next cycle is exactly on it and ends the route.
  EXPECT_EQ(cycle(pose(0, 0, 0.5)), "");
  EXPECT_EQ(lastStatus(), navigation::STATE_FINAL_TURN);  // the current route goes on
  EXPECT_EQ(cycle(robot), "0 goal\n");
  EXPECT_EQ(log.messages(RTC::Logger::WARN),
            (std::vector<std::string>{"route without poses ignored", "route without poses ignored",
                                      "route with a non-finite pose ignored"}));

  // A usable route queued before an unusable one is still taken.
  routeIn->write(route({{0, 0, 0}, {2, 0, 0}}));
  routeIn->write(route({}));
  EXPECT_EQ(cycle(robot), "0 0.000000 0.000000 0.000000\n1 2.000000 0.000000 0.000000\n");
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);
}

TEST_F(NavigationTest, HugeOrInfiniteHeadingsEndEveryCycle) {
  LogCapture log(RTC::Logger::WARN);
  // Doubles near 1e20 lie 16384 apart, so subtracting 2 pi leaves such a heading unchanged, and a
  // loop wrapping it turn by turn would never end. The test can only finish if each cycle returns.
  routeIn->write(route({{0, 0, 0}, {1, 0, 1e20}, {2, 0, 0}}));
  cycle(pose(0, 0, 1e20));
  for (double heading : {1e20, -1e20, kInf, -kInf, kNaN, 1e20}) cycle(pose(0, 0, heading));
  const int state = lastStatus();
  EXPECT_GE(state, 0);
  EXPECT_LE(state, 6);
  for (const RTC::Path& s : pathOut->drain()) {
    EXPECT_TRUE(std::isfinite(s.theta));
    EXPECT_TRUE(std::isfinite(s.x));
  }
  // The non-finite poses were dropped with one warning for the run of them.
  EXPECT_EQ(log.messages(RTC::Logger::WARN), (std::vector<std::string>{"pose with a non-finite value ignored"}));
}

TEST_F(NavigationTest, DeactivationKeepsTheRouteAndItsState) {
  const auto robot = pose(0, 0, 0);
  routeIn->write(route({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
  cycle(robot);
  cycle(robot);
  ASSERT_EQ(lastStatus(), navigation::STATE_START_LINE);
  pathOut->drain();
  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_TRUE(pathOut->drain().empty());  // nothing sent on deactivation
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // The first cycle after reactivation does the pass-over of waypoint 0 that was still due, and
  // the next reports index 1. A reset would have left the component idle in state 0.
  cycle(robot);
  EXPECT_EQ(lastStatus(), navigation::STATE_SELECT);
  EXPECT_EQ(cycle(robot), "1 no turn\n");
}

TEST(NavigationModule, TheModuleFormRunsTheSameComponent) {
  Skeln::Properties config;
  config.setProperty("manager.modules.load_path", RTC::testing::buildDir() + "/modules");
  Harness h(config);
  auto loaded = h.manager().loadModule("Navigation");
  ASSERT_TRUE(loaded) << loaded.error();
  testing::internal::CaptureStdout();
  auto* c = h.manager().createComponent("Navigation");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Navigation Component ver.0.1\n Initialised\n\n");
  ASSERT_NE(c, nullptr);
  auto poses = h.feed<Kesh::TimedPose2D>(c, "position");
  auto routes = h.feed<Kesh::TimedPath2DSeq>(c, "min_path");
  auto segments = h.listen<RTC::Path>(c, "path");
  auto status = h.listen<RTC::TimedState>(c, "status");
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  routes->write(route({{0, 0, 0}}));
  poses->write(pose(0, 0, 0.4));
  testing::internal::CaptureStdout();
  h.step(c);
  poses->write(pose(0, 0, 0.4));
  h.step(c);
  std::fflush(stdout);
  // One capture covers both cycles: the route is echoed in the first, and starting the final turn
  // in the second prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 0.000000 0.000000 0.000000\n");
  auto sent = segments->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, PATH_SPIN);
  EXPECT_EQ(status->drain().back().data, navigation::STATE_FINAL_TURN);
}
