/*
 * Checks the distance geometry with walls whose answers can be worked out by hand, then the record
 * kept along a path, then the conversion to millimetres. The path tests parse a world from text
 * first and stop there if parsing fails.
 */
#include "clearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using sim::Segment;

TEST(PointWallDistance, PerpendicularFootOrNearerEnd) {
  const Segment wall{0, 0, 2, 0};
  EXPECT_DOUBLE_EQ(sim::point_wall_distance(1, 0.3, wall), 0.3);
  // The foot falls at t = 6/4, clamped to 1, so the distance runs to the end (2, 0).
  EXPECT_DOUBLE_EQ(sim::point_wall_distance(3, 0, wall), 1.0);                 // beyond the end
  EXPECT_DOUBLE_EQ(sim::point_wall_distance(-3, 4, wall), 5.0);                // off the start
  // A wall of zero length skips the division and keeps t = 0.
  EXPECT_DOUBLE_EQ(sim::point_wall_distance(1, 1, Segment{1, 0, 1, 0}), 1.0);  // a point wall
}

TEST(StretchWallDistance, CrossingTouchingAndPassing) {
  const Segment wall{0, -1, 0, 1};
  EXPECT_EQ(sim::stretch_wall_distance(-0.5, 0, 0.5, 0, wall), 0.0);         // through it
  // Touching is no strict crossing; the 0 comes from the stretch's own end.
  EXPECT_EQ(sim::stretch_wall_distance(-0.5, 0, 0.0, 0.5, wall), 0.0);       // ends on it
  EXPECT_DOUBLE_EQ(sim::stretch_wall_distance(0.3, -2, 0.3, 2, wall), 0.3);  // alongside
  // The nearest pair is the wall's end (0, 1) and the middle of the stretch; the stretch's ends
  // are farther off.
  EXPECT_DOUBLE_EQ(sim::stretch_wall_distance(-1, 2, 1, 2, wall), 1.0);      // past its end
}

TEST(ClosestApproach, FollowsThePathAndKeepsTheSmallest) {
  const RTC::Result<sim::World> parsed = sim::parse_world("box 2 -0.1 2.2 0.1");
  ASSERT_TRUE(parsed) << parsed.error();
  const sim::World& world = parsed.value();
  sim::ClosestApproach a;
  EXPECT_FALSE(a.known());
  // Along y = 0.5 past the box, then away again.
  for (int i = 0; i <= 40; ++i) a.move_to(world, 0.1 * i, 0.5);
  // The last stretch only leads away, so the record must stay.
  a.move_to(world, 4, 3);
  ASSERT_TRUE(a.known());
  EXPECT_NEAR(a.distance(), 0.4, 1e-12);
  // Poses above the box tie at 0.5 - 0.1 = 0.4 up to rounding, so a range of x is accepted.
  EXPECT_GE(a.x(), 2.0);
  EXPECT_LE(a.x(), 2.2);
  EXPECT_DOUBLE_EQ(a.y(), 0.5);
}

TEST(ClosestApproach, AJumpThroughAWallCountsAsTouching) {
  const RTC::Result<sim::World> parsed = sim::parse_world("wall 1 -1 1 1");
  ASSERT_TRUE(parsed) << parsed.error();
  const sim::World& world = parsed.value();
  sim::ClosestApproach a;
  a.move_to(world, 0.5, 0);
  EXPECT_DOUBLE_EQ(a.distance(), 0.5);
  a.move_to(world, 1.5, 0);  // no pose on the wall, but the robot went through it
  EXPECT_EQ(a.distance(), 0.0);
  a.reset();
  EXPECT_FALSE(a.known());
}

TEST(ClosestApproach, UnknownInAnEmptyWorld) {
  sim::ClosestApproach a;
  a.move_to(sim::World(), 0, 0);
  a.move_to(sim::World(), 1, 0);
  EXPECT_FALSE(a.known());
}

TEST(ToMillimetres, TruncatesAndDropsWhatDoesNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 3e6 m is 3e9 mm, beyond 32 bits; -1.5 mm becomes -1, not -2.
  std::vector<int32_t> mm = sim::to_millimetres({1.2345, 2.0, 0.0, 0.0009, -0.0015, nan, 3e6, -3e6});
  EXPECT_EQ(mm, (std::vector<int32_t>{1234, 2000, 0, 0, -1, 0, 0, 0}));
}

}  // namespace
