/*
 * Checks the heading wrap and the single integration step against values worked out by hand,
 * without a running component. The step tests fill an input, leave the other fields at zero and go
 * through the length rules: straight with averaged speeds, straight over a gap, chord, arc, and
 * the exact limits between them. The limit tests use numbers that land precisely on a bound, so a
 * changed comparison shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "odometry_math.h"

using odometry::integrate_step;
using odometry::StepInput;
using odometry::WheelGeometry;
using odometry::wrap_heading;

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

WheelGeometry defaultGeometry() {
  WheelGeometry g;
  g.leftRadius = 0.018;
  g.rightRadius = 0.018;
  g.halfAxle = 0.078 * 0.5;
  return g;
}
}  // namespace

// The bounds must come back unturned because the wrap compares strictly. 10.0 takes two turns to
// about -2.566, and -20.0 takes three to about -1.150.
TEST(WrapHeading, BringsHeadingsIntoRangeAndKeepsTheBounds) {
  struct Case {
    double in, out;
  } cases[] = {
      {0.5, 0.5},
      {kPi, kPi},
      {-kPi, -kPi},
      {3.5, 3.5 - kTwoPi},
      {-3.5, -3.5 + kTwoPi},
      {10.0, 10.0 - 2 * kTwoPi},
      {-20.0, -20.0 + 3 * kTwoPi},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(wrap_heading(c.in), c.out) << c.in;
}

TEST(WrapHeading, EndsForHugeAndNonFiniteHeadings) {
  const double inf = std::numeric_limits<double>::infinity();
  // Only the range is checked: doubles of this size lie further apart than a whole turn, so no
  // particular heading is expected.
  for (double huge : {1e17, -1e17, 1e300, -1e300, std::numeric_limits<double>::max()}) {
    const double w = wrap_heading(huge);
    EXPECT_TRUE(w >= -kPi && w <= kPi) << huge << " -> " << w;
  }
  EXPECT_TRUE(std::isnan(wrap_heading(inf)));
  EXPECT_TRUE(std::isnan(wrap_heading(-inf)));
  EXPECT_TRUE(std::isnan(wrap_heading(std::nan(""))));
}

TEST(IntegrateStep, StraightStepUsesTheMeanOfThisAndThePreviousSpeed) {
  StepInput in;
  in.previous = {1.0, 2.0, 0.5};
  in.leftRate = 10.0;  // 0.1 rad in 0.01 s
  in.rightRate = 10.0;
  in.dt = 0.01;
  // From rest the step is 0.0009 m, at steady speed 0.0018 m.
  for (double previousV : {0.0, 0.18}) {
    in.previousV = previousV;
    auto r = integrate_step(in, defaultGeometry());
    EXPECT_DOUBLE_EQ(r.v, 0.18);
    EXPECT_EQ(r.omega, 0.0);
    EXPECT_EQ(r.dth, 0.0);
    const double d = (0.18 + previousV) * 0.5 * 0.01;
    EXPECT_DOUBLE_EQ(r.distance, d);
    EXPECT_DOUBLE_EQ(r.pose.x, 1.0 + d * std::cos(0.5));
    EXPECT_DOUBLE_EQ(r.pose.y, 2.0 + d * std::sin(0.5));
    EXPECT_DOUBLE_EQ(r.pose.theta, 0.5);
  }
}

TEST(IntegrateStep, AStepOverALongGapIsTheWheelTravel) {
  StepInput in;
  in.previous = {0.0, 0.0, 0.0};
  in.previousV = 0.2;         // moving before the gap
  const double travel = 0.2;  // metres each wheel rolled over the gap
  // The first gap is 0.0505 s, just over the bound. Averaging in the old 0.2 m/s would turn the
  // 1000 s gap into about 100 m instead of 0.2 m.
  for (double dt : {odometry::kMaxAveragedStep * 1.01, 1.0, 1000.0}) {
    in.dt = dt;
    in.leftRate = in.rightRate = travel / 0.018 / dt;
    auto r = integrate_step(in, defaultGeometry());
    EXPECT_NEAR(r.pose.x, travel, 1e-12) << dt;
    EXPECT_EQ(r.pose.y, 0.0) << dt;
  }
  // Up to the bound the speeds are averaged.
  in.dt = odometry::kMaxAveragedStep;
  // At exactly 0.05 s the wheel speed of 4 m/s is averaged with 0.2 to 2.1 m/s, which gives 0.105
  // m.
  in.leftRate = in.rightRate = travel / 0.018 / in.dt;
  EXPECT_NEAR(integrate_step(in, defaultGeometry()).pose.x, (travel / in.dt + 0.2) * 0.5 * in.dt, 1e-12);
}

TEST(IntegrateStep, SingleWheelStepAboveOneDegreeIsAChord) {
  StepInput in;
  in.rightRate = 1.0;  // 0.1 rad in 0.1 s
  in.dt = 0.1;
  auto r = integrate_step(in, defaultGeometry());
  EXPECT_DOUBLE_EQ(r.vR, 0.018);
  EXPECT_EQ(r.vL, 0.0);
  EXPECT_NEAR(r.omega, 0.2308, 1e-4);
  EXPECT_NEAR(r.dth, 0.02308, 1e-5);
  EXPECT_GT(r.dth, odometry::kArcThreshold);
  // With the left wheel at rest the robot turns about it, so the radius is the half axle.
  const double R = 0.039;
  EXPECT_DOUBLE_EQ(r.distance, 2 * R * std::sin(r.dth / 2));
  EXPECT_LT(r.distance, R * r.dth);  // the chord is shorter than the arc
  EXPECT_DOUBLE_EQ(r.pose.x, r.distance * std::cos(r.dth / 2));
  EXPECT_DOUBLE_EQ(r.pose.y, r.distance * std::sin(r.dth / 2));
  EXPECT_DOUBLE_EQ(r.pose.theta, r.dth);
}

TEST(IntegrateStep, SmallHeadingChangeIsAnArcAndOneDegreeExactlyIsAChord) {
  WheelGeometry g;
  g.leftRadius = g.rightRadius = 1.0;
  g.halfAxle = 1.0;
  StepInput in;
  in.leftRate = 1.0;
  in.rightRate = 3.0;  // R = 2, omega = 1
  // As omega is 1, dth equals dt and can be placed exactly on or below the threshold.
  in.dt = odometry::kArcThreshold / 2;
  auto arc = integrate_step(in, g);
  EXPECT_DOUBLE_EQ(arc.distance, 2.0 * arc.dth);

  in.dt = odometry::kArcThreshold;
  auto chord = integrate_step(in, g);
  ASSERT_EQ(chord.dth, odometry::kArcThreshold);
  EXPECT_DOUBLE_EQ(chord.distance, 2 * 2.0 * std::sin(chord.dth / 2));
}

TEST(IntegrateStep, TurningRadiusOfExactlyTheLimitIsAnArcAndAboveItStraight) {
  WheelGeometry g;
  g.leftRadius = g.rightRadius = 1.0;
  g.halfAxle = 1.0;
  StepInput in;
  in.leftRate = 4999.5;
  in.rightRate = 5000.5;  // sum 10000, difference 1: R = 10000 exactly
  in.dt = 0.01;           // dth = 0.005, below one degree
  auto arc = integrate_step(in, g);
  EXPECT_DOUBLE_EQ(arc.distance, 10000.0 * arc.dth);  // 50 m

  // The radius scales with the half axle, so the next double above 1.0 is enough to cross the
  // limit. The length halves because the straight rule averages with a previous speed of 0.
  g.halfAxle = std::nextafter(1.0, 2.0);  // R just above 10000
  auto straight = integrate_step(in, g);
  EXPECT_DOUBLE_EQ(straight.distance, (5000.0 + 0.0) * 0.5 * 0.01);  // 25 m
}

TEST(IntegrateStep, HeadingAtRestStaysPiAndWrapsBeyondIt) {
  StepInput in;
  // With both wheel rates zero even a huge dt moves nothing, so only the wrap can change the
  // heading.
  in.dt = 100000.0;
  in.previous.theta = kPi;
  EXPECT_EQ(integrate_step(in, defaultGeometry()).pose.theta, kPi);
  in.previous.theta = 3.5;
  EXPECT_DOUBLE_EQ(integrate_step(in, defaultGeometry()).pose.theta, 3.5 - kTwoPi);
}
