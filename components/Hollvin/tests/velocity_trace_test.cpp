/*
 * Pins the exact console and log texts for fixed speeds and clock values, with no component or
 * ports involved.
 */
#include "velocity_trace.h"

#include <gtest/gtest.h>

namespace {

RTC::Velocity2D velocity(double vx, double vy, double va) {
  RTC::Velocity2D v;
  v.vx = vx;
  v.vy = vy;
  v.va = va;
  return v;
}

TEST(HollvinTrace, ConsoleRunsThePartsTogetherInTheStreamFormat) {
  EXPECT_EQ(hollvin::console_line(velocity(0.2, 0, -0.1), 100, 5),
            "AUTO  vx: 0.2vy: 0AUTO  va: -0.1TimeStamp: 100[s] 5[usec]");
  // Six significant digits, no trailing zeros, exponent when large.
  EXPECT_EQ(hollvin::console_line(velocity(1.23456789, 1e7, -0.5), 1700000000, 999999),
            "AUTO  vx: 1.23457vy: 1e+07AUTO  va: -0.5TimeStamp: 1700000000[s] 999999[usec]");
}

TEST(HollvinTrace, LogTextUsesFixedSixDecimalsAndLeavesVaOut) {
  EXPECT_EQ(hollvin::log_text(velocity(0.2, 0, -0.1), 100, 5),
            "AUTO  vx:0.200000 vy:0.000000 TimeStamp: 100[s] 5[usec]");
  // In %f, 1e300 takes 301 digits before the point. Only the start and the tail are compared,
  // because the digits between are those of the nearest double, not a 1 followed by zeros.
  const std::string big = hollvin::log_text(velocity(1e300, -2.5, 0), 1, 2);
  EXPECT_EQ(big.substr(0, 10), "AUTO  vx:1");
  const std::string tail = ".000000 vy:-2.500000 TimeStamp: 1[s] 2[usec]";
  ASSERT_GT(big.size(), 300u);  // all 301 digits of vx, nothing cut off
  EXPECT_EQ(big.substr(big.size() - tail.size()), tail);
}

}  // namespace
