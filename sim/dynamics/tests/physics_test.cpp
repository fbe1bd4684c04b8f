/*
 * Checks the simulator's building blocks one by one, without any component or port: wheel and pose
 * steps, the world parser and its rays, the scan geometry, the clock and the torque hold. Expected
 * values come from closed formulas worked out by hand, so a change of sign convention, angular
 * grid or error text shows up here. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "range_scan.h"
#include "robot_physics.h"
#include "sim_clock.h"
#include "torque_hold.h"
#include "world.h"

using namespace sim;

namespace {
const double kPi = 3.141592653589793;
}

// The time constant is inertia / damping = 0.5 / 0.05 = 10 s, and the rate settles where damping
// cancels the torque: 0.1 / 0.05 = 2 rad/s.
TEST(Wheel, ConstantTorqueSettlesAtTorqueOverDamping) {
  WheelParams p{0.5, 0.05};
  WheelState w;
  for (int i = 0; i < 30000; ++i) w = step_wheel(w, 0.1, p, 0.01);  // 300 s, 30 time constants
  EXPECT_NEAR(w.rate, 0.1 / 0.05, 1e-6);
  // First step from rest without damping: dw = dt * torque / J.
  WheelState s = step_wheel(WheelState(), 2.0, WheelParams{0.5, 0.0}, 0.01);
  EXPECT_DOUBLE_EQ(s.rate, 0.04);
  // The angle advances by the new rate, 0.01 * 0.04; advancing by the old one would leave it at 0
  // after this step.
  EXPECT_DOUBLE_EQ(s.angle, 0.0004);
}

TEST(Wheel, UndrivenWheelSlowsDownAndStaysFinite) {
  WheelState w{1.0, 10.0};
  // Damping far above what explicit steps could bear stays stable.
  for (int i = 0; i < 100; ++i) w = step_wheel(w, 0.0, WheelParams{0.01, 100.0}, 0.01);
  // Each step divides the rate by 1 + 0.01 * 100 / 0.01 = 101, so it shrinks without changing
  // sign. An explicit step would multiply it by -99 and blow up.
  EXPECT_TRUE(std::isfinite(w.angle));
  EXPECT_GT(w.rate, 0.0);
  EXPECT_LT(w.rate, 1e-6);
}

TEST(Pose, EqualWheelsDriveStraightAlongTheHeading) {
  Pose p{1.0, 2.0, kPi / 2};
  Pose n = advance_pose(p, 0.1, 0.1, 0.078);
  EXPECT_NEAR(n.x, 1.0, 1e-12);
  EXPECT_NEAR(n.y, 2.1, 1e-12);
  EXPECT_NEAR(n.heading, kPi / 2, 1e-12);
}

TEST(Pose, FasterRightWheelTurnsLeftOnTheExactArc) {
  // Rims 0.9 and 1.1 times the mean on an axle of 0.078: radius 0.39 m.
  const double axle = 0.078, radius = 0.39;
  Pose p;
  // One step turns the body by 0.0002 / 0.078, about 0.00256 rad. Half of that is well above the
  // 1e-6 limit, so this runs the sine branch of the chord and not the series.
  for (int i = 0; i < 1000; ++i) p = advance_pose(p, 0.9 * 0.001, 1.1 * 0.001, axle);
  const double turn = 1.0 / radius;  // 1 m travelled
  EXPECT_NEAR(p.heading, wrap_angle(turn), 1e-9);
  EXPECT_NEAR(p.x, radius * std::sin(turn), 1e-9);
  EXPECT_NEAR(p.y, radius * (1 - std::cos(turn)), 1e-9);
  // Spinning in place stays in place.
  Pose s = advance_pose(Pose{0.5, 0.5, 0}, -0.01, 0.01, axle);
  // The rims roll -0.01 and 0.01, so the mean distance and with it the chord are zero, whatever
  // the turn.
  EXPECT_NEAR(s.x, 0.5, 1e-15);
  EXPECT_NEAR(s.y, 0.5, 1e-15);
  EXPECT_NEAR(s.heading, 0.02 / axle, 1e-12);
}

TEST(Pose, HeadingWrapsIntoMinusPiToPi) {
  EXPECT_NEAR(wrap_angle(3 * kPi / 2), -kPi / 2, 1e-12);
  EXPECT_NEAR(wrap_angle(-3 * kPi / 2), kPi / 2, 1e-12);
  // The range is half open: pi itself comes back as -pi.
  EXPECT_NEAR(wrap_angle(kPi), -kPi, 1e-12);
  EXPECT_NEAR(wrap_angle(0.3 + 20 * kPi), 0.3, 1e-9);
}

TEST(Robot, TorquesTurnTheWheelsAndMoveTheBody) {
  RobotParams params;
  RobotState s;
  for (int i = 0; i < 100; ++i) s = step_robot(s, 1.0, 1.2, params, 0.01);
  EXPECT_GT(s.left.angle, 0.0);
  EXPECT_GT(s.right.angle, s.left.angle);
  EXPECT_GT(s.pose.x, 0.0);
  EXPECT_GT(s.pose.heading, 0.0);
  // The body turned by the difference of the rims over the axle.
  double turn = (params.right_radius * s.right.angle - params.left_radius * s.left.angle) / params.axle;
  // Both wheels start at angle 0, so the turns of the single steps add up to the one given by the
  // final angles; wrapping at each step must not change the sum.
  EXPECT_NEAR(s.pose.heading, wrap_angle(turn), 1e-9);
}

TEST(World, ParsesWallsAndBoxes) {
  RTC::Result<World> w = parse_world("wall 0 0 1 0; box -1 -1 2 3\n;  ");
  ASSERT_TRUE(w) << w.error();
  // One wall plus the four sides of the box; the two blank items after the new line add nothing.
  ASSERT_EQ(w.value().walls.size(), 5u);
  EXPECT_EQ(w.value().walls[0].x2, 1.0);
  // Index 2 is the box's second side, from (2, -1) to (2, 3), so this pins the order in which the
  // sides are stored.
  EXPECT_EQ(w.value().walls[2].y1, -1.0);
  w = parse_world("");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w.value().walls.empty());
}

TEST(World, RefusesWhatItCannotRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The messages quote the item as written, its leading space included, and number items from 1.
  // The number cases cover different ways to fail: no digits at all, a parsed but non-finite
  // value, overflow, and text left over after a valid number.
  const Case cases[] = {
      {"wall 0 0 1 0; circle 1 1 2", "world item 2 \" circle 1 1 2\": unknown kind \"circle\" (wall or box)"},
      {"box 0 0 1", "world item 1 \"box 0 0 1\": box takes 4 numbers, not 3"},
      {"wall 0 0 1 0 5", "world item 1 \"wall 0 0 1 0 5\": wall takes 4 numbers, not 5"},
      {"wall 0 0 1 x", "world item 1 \"wall 0 0 1 x\": \"x\" is not a finite number"},
      {"wall 0 nan 1 0", "world item 1 \"wall 0 nan 1 0\": \"nan\" is not a finite number"},
      {"wall 0 1e999 1 0", "world item 1 \"wall 0 1e999 1 0\": \"1e999\" is not a finite number"},
      {"wall 0 0 1 0.5m", "world item 1 \"wall 0 0 1 0.5m\": \"0.5m\" is not a finite number"},
  };
  for (const Case& c : cases) {
    const RTC::Result<World> w = parse_world(c.text);
    EXPECT_FALSE(w) << c.text;
    EXPECT_EQ(w.error(), c.error);
  }
}

TEST(World, RayMeetsTheNearestWall) {
  const World w = parse_world("box -2 -1 3 1; wall 1 -0.5 1 0.5").value();
  EXPECT_NEAR(ray_distance(w, 0, 0, 0), 1.0, 1e-12);        // the inner wall
  EXPECT_NEAR(ray_distance(w, 0, 0.8, 0), 3.0, 1e-12);      // above it, the room
  EXPECT_NEAR(ray_distance(w, 0, 0, kPi / 2), 1.0, 1e-12);  // room wall at y = 1
  EXPECT_NEAR(ray_distance(w, 0, 0, kPi), 2.0, 1e-12);
  // The diagonal crosses x = 1 at y = 1, past the inner wall's end at 0.5, and so reaches the
  // room's corner instead.
  EXPECT_NEAR(ray_distance(w, 0, 0, kPi / 4), std::sqrt(2.0), 1e-12);
  World empty;
  EXPECT_LT(ray_distance(empty, 0, 0, 0), 0.0);
  const World one = parse_world("wall 1 -1 1 1").value();
  EXPECT_LT(ray_distance(one, 0, 0, kPi), 0.0);  // behind the ray
  // The ray crosses the wall's line at y = 2, while the wall ends at y = 1.
  EXPECT_LT(ray_distance(one, 0, 2, 0), 0.0);    // past the wall's end
}

TEST(Scan, GeometryOfTheLaserConverter) {
  ScanGeometry g;
  // The start angle is floor(0 - 0.573 * 157) = floor(-89.961) = -90, and reading 0 lies one
  // resolution further on. The floor is why reading 156 sits at -0.039 degrees and not at 0.
  EXPECT_NEAR(scan_angle_deg(g, 0), -89.427, 1e-9);
  EXPECT_NEAR(scan_angle_deg(g, 156), -0.039, 1e-9);
  EXPECT_NEAR(scan_angle_deg(g, 39), -67.080, 1e-9);
  EXPECT_NEAR(scan_angle_deg(g, 313), 89.922, 1e-9);
}

TEST(Scan, AGeometryThatCannotBeSimulatedIsRefusedWithTheReason) {
  const std::string count = "urg_count must be between 0 and 100000";
  const std::string finite = "the range finder's resolution and pose must be finite and urg_max_range positive";
  struct Case {
    void (*change)(ScanGeometry&);
    std::string error;
  } cases[] = {
      {[](ScanGeometry&) {}, ""},
      {[](ScanGeometry& g) { g.count = 0; }, ""},
      {[](ScanGeometry& g) { g.count = kMaxScanCount; }, ""},
      {[](ScanGeometry& g) { g.count = -1; }, count},
      {[](ScanGeometry& g) { g.count = kMaxScanCount + 1; }, count},
      {[](ScanGeometry& g) { g.resolution = NAN; }, finite},
      {[](ScanGeometry& g) { g.pos_theta = INFINITY; }, finite},
      {[](ScanGeometry& g) { g.max_range = 0; }, finite},
      {[](ScanGeometry& g) { g.max_range = INFINITY; }, finite},
  };
  for (const Case& c : cases) {
    ScanGeometry g;
    c.change(g);
    const RTC::Result<> checked = check_scan_geometry(g);
    // The result must be ok exactly when no error is expected, and error() must then be empty too.
    EXPECT_EQ(checked.ok(), c.error.empty()) << c.error;
    EXPECT_EQ(checked.error(), c.error);
  }
}

TEST(Scan, RangesFromTheSensorPositionInMetres) {
  const World w = parse_world("wall 2 -5 2 5").value();
  ScanGeometry g;
  auto r = simulate_scan(w, Pose{}, g);
  ASSERT_EQ(r.size(), 314u);
  const double a = -0.039 * kPi / 180;
  // The sensor sits 0.0906 m ahead of the robot's centre, which shortens the way to the wall at x
  // = 2.
  EXPECT_NEAR(r[156], (2.0 - 0.0906) / std::cos(a), 1e-9);
  // At -89.427 degrees the wall's line is about 191 m away, and a reading beyond max_range is 0.0
  // rather than clipped to it.
  EXPECT_EQ(r[0], 0.0);  // almost along the wall: beyond 4 m
  EXPECT_EQ(r[313], 0.0);
  // Turned to face +y, the wall is to the right: readings of negative angle.
  auto turned = simulate_scan(w, Pose{0, 0, kPi / 2}, g);
  // The sensor's offset now points along y and leaves the 2 m to the wall unchanged. Reading 0
  // looks along 90 - 89.427 = 0.573 degrees, almost straight at it.
  EXPECT_NEAR(turned[0], 2.0 / std::cos((90 - 89.427) * kPi / 180), 1e-9);
  EXPECT_EQ(turned[156], 0.0);
}

TEST(Clock, WholeNanosecondSteps) {
  EXPECT_EQ(SimClock::step_ns(0.01), 10000000u);
  EXPECT_EQ(SimClock::step_ns(0.0), 0u);
  EXPECT_EQ(SimClock::step_ns(-1.0), 0u);
  // NAN fails any comparison, so the check has to be written as "not greater than 0" to catch it.
  EXPECT_EQ(SimClock::step_ns(NAN), 0u);
  // A thousandth of a nanosecond rounds to 0, which callers see as no step.
  EXPECT_EQ(SimClock::step_ns(1e-12), 0u);
  SimClock c;
  for (int i = 0; i < 150; ++i) c.advance(SimClock::step_ns(0.01));
  EXPECT_EQ(c.sec(), 1u);
  EXPECT_EQ(c.nsec(), 500000000u);
}

TEST(TorqueHold, HoldsTheLastSampleUntilTheTimeout) {
  // A timeout of 100 ns for a sample taken at 1000: it still holds at age 100 and lapses at 101.
  // Before the first sample the torque is 0 at any time.
  TorqueHold h(100);
  EXPECT_EQ(h.left(0), 0.0);
  h.take(1.5, NAN, 1000);
  EXPECT_EQ(h.left(1000), 1.5);
  EXPECT_EQ(h.right(1000), 0.0);
  EXPECT_EQ(h.left(1100), 1.5);
  EXPECT_EQ(h.left(1101), 0.0);
}
