#include <gtest/gtest.h>

#include <limits>

#include "diff_drive.h"

using diff_drive::BodyVelocity;
using diff_drive::WheelPair;

TEST(DiffDrive, WheelIdsAreZeroAndOneOneEach) {
  struct Case {
    int left, right;
    bool valid;
  } cases[] = {
      {1, 0, true},   {0, 1, true},   {0, 0, false},
      {1, 1, false},  {2, 0, false},  {0, 2, false},
      {-1, 0, false}, {1, -1, false}, {std::numeric_limits<int>::min(), 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diff_drive::wheel_ids_valid(c.left, c.right), c.valid) << c.left << " " << c.right;
}

TEST(DiffDrive, ASampleHoldsTheWheelsOnlyWithAnEntryForEachId) {
  struct Case {
    std::size_t length;
    int left, right;
    bool holds;
  } cases[] = {
      {2, 1, 0, true}, {3, 0, 1, true}, {1, 1, 0, false}, {0, 0, 1, false}, {2, -1, 0, false}, {2, 0, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diff_drive::holds_wheels(c.length, c.left, c.right), c.holds)
        << c.length << " " << c.left << " " << c.right;
}

TEST(DiffDrive, RimSpeedsOfStraightSpinAndArc) {
  const double h = 0.039;
  struct Case {
    double v, w, left, right;
  } cases[] = {
      {0.2, 0.0, 0.2, 0.2},         // straight on: both rims at the body speed
      {0.0, 1.0, -0.039, 0.039},    // on the spot: opposite, left turn backs the left wheel
      {0.1, -2.0, 0.178, 0.022},    // right turn: the left rim is the faster
      {-0.1, 1.0, -0.139, -0.061},  // reverse while turning left
  };
  for (const Case& c : cases) {
    const WheelPair rim = diff_drive::rim_speeds(c.v, c.w, h);
    EXPECT_NEAR(rim.left, c.left, 1e-15) << c.v << " " << c.w;
    EXPECT_NEAR(rim.right, c.right, 1e-15) << c.v << " " << c.w;
  }
  // A yaw rate so small that v / w overflows still gives the straight rims.
  const WheelPair tiny = diff_drive::rim_speeds(0.3, 1e-310, h);
  EXPECT_EQ(tiny.left, 0.3);
  EXPECT_EQ(tiny.right, 0.3);
}

TEST(DiffDrive, BodyVelocityUndoesTheRimSpeeds) {
  const double h = 0.039;
  const double pairs[][2] = {{0.2, 0.0}, {0.0, 1.0}, {0.1, -2.0}, {-0.1, 1.0}, {1.5, 0.3}};
  for (const auto& p : pairs) {
    const BodyVelocity body = diff_drive::body_velocity(diff_drive::rim_speeds(p[0], p[1], h), h);
    EXPECT_NEAR(body.v, p[0], 1e-15) << p[0] << " " << p[1];
    EXPECT_NEAR(body.w, p[1], 1e-13) << p[0] << " " << p[1];
  }
}
