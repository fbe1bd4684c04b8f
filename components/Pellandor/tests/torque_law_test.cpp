/*
 * Checks the torque arithmetic without a component: wheel rates from a velocity command, one PD
 * step for a single wheel, and the geometry test that guards the divisions by the radii. Expected
 * values come from the formula written out or from rounded results worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "torque_law.h"

using namespace pellandor;

namespace {
// The radii are indexed by side, L or R, and not by wheel ID, so swapping the IDs leaves them
// where they are.
BodyGeometry defaults() {
  BodyGeometry b;
  b.leftID = 1;
  b.rightID = 0;
  b.wheelRadius[L] = 0.018;
  b.wheelRadius[R] = 0.018;
  b.bodyRadius = 0.039;
  return b;
}
}  // namespace

TEST(TorqueLaw, ReferenceRatesStraightAndTurning) {
  WheelRates straight = reference_rates(0.1, 0.0, defaults(), 1.0);
  EXPECT_NEAR(straight.left, 5.5556, 1e-4);
  EXPECT_NEAR(straight.right, 5.5556, 1e-4);
  WheelRates spin = reference_rates(0.0, 1.0, defaults(), 1.0);
  EXPECT_NEAR(spin.left, -2.1667, 1e-4);
  EXPECT_NEAR(spin.right, 2.1667, 1e-4);
  WheelRates arc = reference_rates(0.1, 0.5, defaults(), 2.0);
  // The centre of the arc is 0.2 m away. The left rim runs at (0.2 - 0.039) * 0.5 = 0.0805 m/s,
  // which is 4.4722 rad/s and 8.9444 after the factor 2.
  EXPECT_DOUBLE_EQ(arc.left, 2.0 * (0.1 / 0.5 - 0.039) * 0.5 / 0.018);
  EXPECT_DOUBLE_EQ(arc.right, 2.0 * (0.1 / 0.5 + 0.039) * 0.5 / 0.018);
}

TEST(TorqueLaw, TinyYawRateGivesTheFormulasRatesWithoutOverflow) {
  // vx / va overflows to infinity for these yaw rates.
  for (double va : {5e-324, -5e-324, 1e-310}) {
    WheelRates r = reference_rates(0.1, va, defaults(), 1.0);
    // Turning adds far less than a rounding step to 0.1 m/s here, so both wheels must get the
    // straight rate of 5.5556 rad/s.
    EXPECT_TRUE(std::isfinite(r.left) && std::isfinite(r.right)) << va;
    EXPECT_NEAR(r.left, 0.1 / 0.018, 1e-12) << va;
    EXPECT_NEAR(r.right, 0.1 / 0.018, 1e-12) << va;
  }
}

TEST(TorqueLaw, PdStepFromRest) {
  WheelStep s = pd_wheel_step(0.3, 0.3, 0.1 / 0.018, 0.01, 5.0, 5.0, 1.0);
  EXPECT_DOUBLE_EQ(s.dq, 0.0);
  EXPECT_NEAR(s.q_ref - s.q, 0.027778, 1e-6);
  EXPECT_NEAR(s.torque, 27.9167, 1e-4);
  EXPECT_NEAR(s.p_torque, 5 * 0.027778, 1e-5);
  EXPECT_NEAR(s.d_torque, 5 * 0.1 / 0.018, 1e-12);
}

TEST(TorqueLaw, PdStepWithAMovingWheelAndSensitivity) {
  // Wheel turning at 4 rad/s, reference 6 rad/s, dt 0.02.
  WheelStep s = pd_wheel_step(1.08, 1.0, 6.0, 0.02, 2.0, 3.0, 0.5);
  EXPECT_DOUBLE_EQ(s.dq, (1.08 - 1.0) / 0.02);
  EXPECT_NEAR(s.q_ref, 1.08 + 0.02 * 0.5 * (6.0 + 4.0), 1e-12);
  // The reference leads by 0.02 * 0.5 * (6 + 4) = 0.1 rad, so the parts are 0.2 and 6, and
  // sensitivity 0.5 halves their sum to 3.1.
  EXPECT_NEAR(s.p_torque, 2.0 * 0.1, 1e-12);
  EXPECT_NEAR(s.d_torque, 3.0 * 2.0, 1e-12);
  EXPECT_NEAR(s.torque, 0.5 * (0.2 + 6.0), 1e-12);
}

TEST(TorqueLaw, GeometryChecks) {
  EXPECT_EQ(geometry_error(defaults()), "");
  BodyGeometry swapped = defaults();
  swapped.leftID = 0;
  swapped.rightID = 1;
  EXPECT_EQ(geometry_error(swapped), "");

  struct Bad {
    int left, right;
    double rl, rr, b;
  };
  // Each row breaks one rule and keeps the other values valid, so a dropped check shows up as a
  // row without an error.
  const Bad bad[] = {{0, 0, 0.018, 0.018, 0.039},  {1, 1, 0.018, 0.018, 0.039}, {2, 0, 0.018, 0.018, 0.039},
                     {1, -1, 0.018, 0.018, 0.039}, {1, 0, 0.0, 0.018, 0.039},   {1, 0, 0.018, -0.018, 0.039},
                     {1, 0, 0.018, NAN, 0.039},    {1, 0, 0.018, 0.018, 0.0},   {1, 0, 0.018, 0.018, INFINITY}};
  for (const Bad& c : bad) {
    BodyGeometry g;
    g.leftID = c.left;
    g.rightID = c.right;
    g.wheelRadius[L] = c.rl;
    g.wheelRadius[R] = c.rr;
    g.bodyRadius = c.b;
    EXPECT_NE(geometry_error(g), "") << c.left << " " << c.right << " " << c.rl << " " << c.rr << " " << c.b;
  }
  BodyGeometry same = defaults();
  same.leftID = 1;
  same.rightID = 1;
  EXPECT_EQ(geometry_error(same), "leftWheelID 1 and rightWheelID 1 must be 0 and 1, one for each wheel");
}
