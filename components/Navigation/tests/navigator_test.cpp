/*
 * Drives the route state machine and its geometry helpers directly, without ports or a component,
 * one robot pose per step. A step tells whether a segment is to be sent and which console line it
 * added; the tests then read state, index and segment from the object. The fixture's helpers build
 * on each other: one starts a route, the next walks it past waypoint 0, and the last brings it
 * onto the line to waypoint 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PathSegment.h"
#include "navigation_geometry.h"
#include "navigator.h"

using navigation::Navigator;
using navigation::Pose;

namespace {
const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Pose at(double x, double y, double heading) {
  Pose p;
  p.x = x;
  p.y = y;
  p.heading = heading;
  return p;
}

struct Outcome {
  bool sent;
  std::string message;
};

class NavigatorTest : public ::testing::Test {
 protected:
  // Starts `route`, the robot standing at `robot` (which replaces pose 0).
  void start(std::vector<Pose> route, const Pose& robot) {
    nav.startRoute(std::move(route));
    // Has to follow startRoute(), which leaves the route waiting; this call overwrites pose 0 and
    // makes it the current waypoint.
    nav.takeFirstPose(robot);
  }
  Outcome step(const Pose& robot) {
    // The message is appended to, so a fresh Outcome keeps each result to the text of one step.
    Outcome o;
    o.sent = nav.step(robot, judgeRadius, 0.4, &o.message);
    return o;
  }
  // Route: robot's own pose, waypoint 1, goal. The robot stands still at
  // the origin facing waypoint 1, so waypoint 0 is passed over.
  void atWaypointOne(const Pose& waypoint) {
    // The third pose keeps waypoint 1 from being the last one, which would get a final turn
    // instead of a line. A test may call this helper twice, since startRoute() replaces the route
    // in whatever state it is.
    start({at(0, 0, 0), waypoint, at(5, 5, 1.0)}, at(0, 0, 0));
    EXPECT_EQ(step(at(0, 0, 0)).message, "0 no turn\n");
    EXPECT_TRUE(step(at(0, 0, 0)).sent);  // pass-over stop
    ASSERT_EQ(nav.state(), navigation::STATE_SELECT);
    ASSERT_EQ(nav.index(), 1);
  }
  // Needs a waypoint whose heading is at most 30 degrees from 0 and that lies more than 5 cm from
  // the origin; otherwise a turn or a pass-over comes where the line is expected.
  void followingLineToWaypointOne(const Pose& waypoint) {
    atWaypointOne(waypoint);
    EXPECT_EQ(step(at(0, 0, 0)).message, "1 no turn\n");
    EXPECT_EQ(step(at(0, 0, 0)).message, "1 line follow\n");
    ASSERT_EQ(nav.state(), navigation::STATE_LINE_FOLLOW);
  }

  Navigator nav;
  double judgeRadius = 0.1;
};
}  // namespace

TEST(AngleDiff, WrapsIntoZeroToPiAndEndsForAnyInput) {
  struct Case {
    double a, b, expected;
  } cases[] = {
      {3.0, -3.0, 2 * kPi - 6.0}, {0.5, 0.2, 0.3},           {-0.2, 0.5, 0.7},
      {kPi, -kPi, 0.0},           {7.0, 0.0, 7.0 - 2 * kPi}, {0.0, 7.0, 7.0 - 2 * kPi},
  };
  // For 3.0 and -3.0 the raw difference is 6.0, more than half a turn, so the short way round is 2
  // pi - 6, about 0.283. The pair 7.0 and 0.0 loses a full turn in either order and gives about
  // 0.717.
  for (const Case& c : cases) EXPECT_NEAR(navigation::angle_diff(c.a, c.b), c.expected, 1e-12) << c.a << " " << c.b;
  EXPECT_NEAR(navigation::angle_diff(3.0, -3.0), 0.2831853071795862, 1e-15);

  for (double huge : {1e20, -1e20, 1e300, 1000.0, -1000.0}) {
    const double d = navigation::angle_diff(huge, 0.25);
    EXPECT_GE(d, 0.0) << huge;
    EXPECT_LE(d, kPi) << huge;
  }
  // A heading of a thousand radians keeps the turn-by-turn result.
  EXPECT_NEAR(navigation::angle_diff(1000.0, 0.0), std::fabs(std::remainder(1000.0, 2 * kPi)), 1e-9);
  // NaN makes any less-than or greater-than comparison false, so callers cannot count on a limit
  // check to catch it.
  EXPECT_TRUE(std::isnan(navigation::angle_diff(kInf, 0.0)));
  EXPECT_TRUE(std::isnan(navigation::angle_diff(0.0, -kInf)));
  EXPECT_TRUE(std::isnan(navigation::angle_diff(kNaN, 0.0)));
}

TEST(OverLineAndDistance, SignedAlongTheHeading) {
  // The result is the robot's offset from the waypoint projected on the heading: negative before
  // the line, positive past it. In the next case the offset is (0.2, 3) with heading 0, so 0.2
  // counts and the 3 drops out.
  EXPECT_DOUBLE_EQ(navigation::over_line(0.5, 0, 1, 0, 0), -0.5);
  EXPECT_NEAR(navigation::over_line(1.2, 3, 1, 0, 0), 0.2, 1e-12);  // sideways offset does not count
  EXPECT_NEAR(navigation::over_line(0, 2, 0, 1, kPi / 2), 1.0, 1e-15);
  EXPECT_NEAR(navigation::over_line(0, 0, 0, 1, kPi / 2), -1.0, 1e-15);
  EXPECT_DOUBLE_EQ(navigation::distance(1, 1, 4, 5), 5.0);
}

TEST_F(NavigatorTest, StartsIdleAndNeverSendsWithoutARoute) {
  EXPECT_EQ(nav.state(), navigation::STATE_GOAL);
  EXPECT_EQ(nav.index(), 0);
  EXPECT_EQ(nav.count(), 0);
  for (int i = 0; i < 3; ++i) {
    Outcome o = step(at(i, 0, 0));
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.message, "");
  }
}

TEST_F(NavigatorTest, OnePoseRouteTurnsToTheRobotsOwnHeadingThenStops) {
  nav.startRoute({at(9, 9, 2.0)});
  EXPECT_TRUE(nav.waitsForFirstPose());
  nav.takeFirstPose(at(1, 2, 0.7));
  EXPECT_EQ(nav.count(), 1);

  Outcome o = step(at(1, 2, 0.5));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(nav.state(), navigation::STATE_FINAL_TURN);
  EXPECT_EQ(nav.segment().type, PATH_SPIN);
  EXPECT_DOUBLE_EQ(nav.segment().theta, 0.7);
  EXPECT_DOUBLE_EQ(nav.segment().w, 1.0);

  o = step(at(1, 2, 0.67));  // 0.03 off: not yet
  EXPECT_FALSE(o.sent);
  EXPECT_EQ(nav.state(), navigation::STATE_FINAL_TURN);

  o = step(at(1, 2, 0.69));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "0 goal\n");
  EXPECT_EQ(nav.segment().type, PATH_STOP);
  EXPECT_DOUBLE_EQ(nav.segment().theta, 0.7);  // the stop carries the spin's fields
  EXPECT_EQ(nav.state(), navigation::STATE_GOAL);

  EXPECT_FALSE(step(at(1, 2, 0.0)).sent);  // the goal lasts until the next route
}

TEST_F(NavigatorTest, AWaypointWithinFiveCentimetresIsPassedOverSilently) {
  atWaypointOne(at(1, 0, 0));
  EXPECT_EQ(step(at(0.96, 0, 0)).message, "1 no turn\n");
  // Both 0.04 m here and 0.06 m in the next test lie inside the judge radius of 0.1, so that
  // radius does not decide whether a waypoint is passed over.
  Outcome o = step(at(0.96, 0, 0));  // 0.04 m away
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(nav.segment().type, PATH_STOP);
  EXPECT_EQ(nav.state(), navigation::STATE_SELECT);
  EXPECT_EQ(nav.index(), 2);
}

TEST_F(NavigatorTest, AWaypointSixCentimetresAwayStartsTheLine) {
  atWaypointOne(at(1, 0, 0));
  EXPECT_EQ(step(at(0.94, 0, 0)).message, "1 no turn\n");
  Outcome o = step(at(0.94, 0, 0));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "1 line follow\n");
  EXPECT_EQ(nav.segment().type, PATH_LINE);
  EXPECT_DOUBLE_EQ(nav.segment().x, 1.0);
  EXPECT_DOUBLE_EQ(nav.segment().y, 0.0);
  EXPECT_DOUBLE_EQ(nav.segment().theta, 0.0);
  EXPECT_DOUBLE_EQ(nav.segment().v, 0.4);
  EXPECT_EQ(nav.state(), navigation::STATE_LINE_FOLLOW);
}

TEST_F(NavigatorTest, ExactlyThirtyDegreesOffIsNoTurnAndMoreIsATurn) {
  // This is pi / 6 as a double, so the difference equals the limit and shows that the comparison
  // is strict; 0.53 is about 0.006 above it.
  const double sixth = 0.5235987755982988;
  atWaypointOne(at(1, 0, sixth));
  Outcome o = step(at(0, 0, 0));
  EXPECT_FALSE(o.sent);
  EXPECT_EQ(o.message, "1 no turn\n");
  EXPECT_EQ(nav.state(), navigation::STATE_START_LINE);

  atWaypointOne(at(1, 0, 0.53));
  o = step(at(0, 0, 0));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "1 turn\n");
  EXPECT_EQ(nav.segment().type, PATH_SPIN);
  EXPECT_DOUBLE_EQ(nav.segment().theta, 0.53);
  EXPECT_EQ(nav.state(), navigation::STATE_TURN);

  EXPECT_FALSE(step(at(0, 0, 0.3)).sent);  // 0.23 off: still turning
  o = step(at(0, 0, 0.4));                 // 0.13 off: below pi/20
  // Nothing is sent when the turn is done: the spin stays the latest segment until the next step
  // picks a line or a stop.
  EXPECT_FALSE(o.sent);
  EXPECT_EQ(o.message, "1 turned\n");
  EXPECT_EQ(nav.state(), navigation::STATE_START_LINE);
}

TEST_F(NavigatorTest, SlowingStartsStrictlyWithinTheJudgeRadius) {
  judgeRadius = 0.5;
  followingLineToWaypointOne(at(1, 0, 0));
  // 0.5 is exact in binary, so the distance equals the radius without rounding. The later pose at
  // 0.6 is 0.4 away and starts the slowdown.
  Outcome o = step(at(0.5, 0, 0));
  EXPECT_FALSE(o.sent);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(nav.state(), navigation::STATE_LINE_FOLLOW);

  o = step(at(0.6, 0, 0));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(o.message, "1 stopping\n");
  EXPECT_EQ(nav.segment().type, PATH_LINE);
  EXPECT_DOUBLE_EQ(nav.segment().x, 1.0);
  EXPECT_DOUBLE_EQ(nav.segment().v, 0.1);
  EXPECT_EQ(nav.state(), navigation::STATE_STOPPING);
}

TEST_F(NavigatorTest, StoppingReportsTheDistanceUntilPastTheLine) {
  followingLineToWaypointOne(at(1, 0, 0));
  EXPECT_EQ(step(at(0.95, 0, 0)).message, "1 stopping\n");
  // The printed value is the straight distance, sqrt(0.03^2 + 0.04^2) = 0.05, while passing is
  // judged along the heading, where the robot is still 0.03 short.
  Outcome o = step(at(0.97, 0.04, 0));
  EXPECT_FALSE(o.sent);
  EXPECT_EQ(o.message, "1 reach 0.050000\n");
  o = step(at(1.0, 0, 0));  // on the line: not past it
  EXPECT_EQ(o.message, "1 reach 0.000000\n");
  o = step(at(1.01, 0, 0));
  EXPECT_TRUE(o.sent);
  // The index has moved on before the message is made, so the stop at waypoint 1 is reported with
  // 2.
  EXPECT_EQ(o.message, "2 stop\n");
  EXPECT_EQ(nav.segment().type, PATH_STOP);
  EXPECT_DOUBLE_EQ(nav.segment().v, 0.1);  // kept from the slow line
  EXPECT_EQ(nav.index(), 2);
  EXPECT_EQ(nav.state(), navigation::STATE_SELECT);

  // The last pose: only its heading matters, its position is never driven to.
  o = step(at(1.01, 0, 0));
  EXPECT_TRUE(o.sent);
  EXPECT_EQ(nav.segment().type, PATH_SPIN);
  EXPECT_DOUBLE_EQ(nav.segment().theta, 1.0);
  EXPECT_DOUBLE_EQ(nav.segment().x, 1.0);  // the line's point, not the goal's
  EXPECT_EQ(step(at(1.01, 0, 0.99)).message, "2 goal\n");
  EXPECT_EQ(nav.state(), navigation::STATE_GOAL);
}

TEST_F(NavigatorTest, ANewRouteReplacesTheCurrentOneAtOnce) {
  followingLineToWaypointOne(at(1, 0, 0));
  nav.startRoute({at(7, 7, 0), at(3, 0, 0)});
  EXPECT_EQ(nav.state(), navigation::STATE_SELECT);
  EXPECT_TRUE(nav.waitsForFirstPose());
  EXPECT_EQ(nav.count(), 2);
  EXPECT_EQ(nav.segment().type, PATH_LINE);  // nothing sent: the line stays in force
  nav.takeFirstPose(at(0.3, 0, 0));
  EXPECT_DOUBLE_EQ(nav.route()[0].x, 0.3);
  // The index was -1 while the route waited and becomes 0 only with the robot's pose in place.
  EXPECT_EQ(nav.index(), 0);
}
