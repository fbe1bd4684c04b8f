/*
 * Pins both speed rules to worked numbers, including the change of limited direction at a previous
 * speed of 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "speed_rules.h"

TEST(SpeedRules, RateLimitLetsSpeedRiseAtOnceFromStandstill) {
  struct Case {
    double chosen, previous, expected;
  } cases[] = {
      {0.3, 0.2, 0.208}, {0.1, 0.2, 0.1}, {0.3, 0.0, 0.3}, {-0.3, 0.0, -0.008}, {-0.3, -0.1, -0.108}, {0.0, 0.2, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(limit_speed(c.chosen, c.previous), c.expected) << c.chosen;
}

TEST(SpeedRules, StoppableSpeed) {
  // 2 * 1.0 * (0.4 - 0.15) is 0.5; a length equal to the margin leaves no room.
  EXPECT_NEAR(stoppable_speed(1.0, 0.4, 0.15), std::sqrt(0.5), 1e-15);
  EXPECT_EQ(stoppable_speed(1.0, 0.15, 0.15), 0.0);
  EXPECT_EQ(stoppable_speed(0.0, 2.0, 0.15), 0.0);
  EXPECT_EQ(stoppable_speed(-1.0, 2.0, 0.15), 0.0);  // cannot stop at all
}
