/*
 * Checks the motion table row by row, through motion_command with rad/s or motion_code with deg/s.
 * The band edges go in as degrees, since an edge such as 60 reached through the conversion could
 * round to either side. Inputs that must give no code have a test of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "motion_command.h"

using pellandor::motion_code;
using pellandor::motion_command;

namespace {
// Returning std::string makes EXPECT_EQ compare characters with the expected const char*, not
// addresses, and turns an empty optional into a printable "none".
std::string codeOrNone(std::optional<pellandor::MotionCode> c) { return c ? *c : "none"; }

struct Case {
  double vx;
  double value;  // va [rad/s] or W [deg/s], depending on the table
  const char* expected;
};
}  // namespace

TEST(MotionCommand, CommandExamples) {
  // Negative zero equals 0, so {-0.0, 0.3} takes the standing branch: 0.3 rad/s is about 17.2
  // deg/s, hence 4fok and no backward code.
  const Case cases[] = {
      {0.3, 0, "4aok"},    {0, 0, "1kok"},       {-0.5, 0, "4bok"}, {0.1, 0.5, "5eok"}, {0.25, -0.3, "4aok"},
      {-0.1, 1.2, "2jok"}, {0.05, -1.2, "2dok"}, {0, -0.7, "3dok"}, {0, 0.7, "3fok"},   {0, -0.3, "4dok"},
      {0, 0.3, "4fok"},    {0.2, 0, "4aok"},     {0.19, 0, "5aok"}, {-0.2, 0, "4bok"},  {-0.0, 0, "1kok"},
      {-0.0, 0.3, "4fok"}, {0.1, -0.0, "5aok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeOrNone(motion_command(c.vx, c.value)), c.expected) << c.vx << " " << c.value;
}

TEST(MotionCommand, BandEdgesInDegreesPerSecond) {
  const Case cases[] = {
      // Moving, each column at the W edges.
      {0.1, -90, "2dok"},
      {0.1, -60, "5cok"},
      {0.1, -20, "5aok"},
      {0.1, 20, "5aok"},
      {0.1, 60, "5eok"},
      {0.1, 90, "2fok"},
      {0.3, -60, "4cok"},
      {0.3, 60, "4eok"},
      {0.3, -20, "4aok"},
      {0.3, 20, "4aok"},
      {-0.1, -20, "5bok"},
      {-0.1, 20, "5bok"},
      {-0.3, -20, "4bok"},
      {-0.3, 20, "4bok"},
      {-0.3, -60, "4gok"},
      {-0.3, 60, "4iok"},
      {-0.1, -60, "5gok"},
      {-0.1, 60, "5iok"},
      {-0.1, -90, "2hok"},
      {-0.3, 90, "2jok"},
      {0.1, 60.0001, "2fok"},
      {0.1, -60.0001, "2dok"},
      {0.1, 20.0001, "5eok"},
      {0.1, -20.0001, "5cok"},
      // Standing.
      {0, -90, "2dok"},
      {0, -60, "3dok"},
      {0, -30, "4dok"},
      {0, 30, "4fok"},
      {0, 60, "3fok"},
      {0, 90, "2fok"},
      {0, -30.0001, "3dok"},
      {0, 30.0001, "3fok"},
      {0, 1e-300, "4fok"},
      {0, -1e-300, "4dok"},
      {0, 5e-324, "4fok"},
  };
  for (const Case& c : cases) EXPECT_EQ(codeOrNone(motion_code(c.vx, c.value)), c.expected) << c.vx << " " << c.value;
}

TEST(MotionCommand, DegreesUseTheTablesDivisor) {
  // The divisor differs from pi by about 2e-7 relative. This check is tight enough to notice a
  // switch to a more exact pi; the 1e-3 tolerance below is not.
  EXPECT_DOUBLE_EQ(pellandor::yaw_rate_deg(0.5), 0.5 * 180.0 / 3.141592);
  EXPECT_NEAR(pellandor::yaw_rate_deg(1.2), 68.755, 1e-3);
}

TEST(MotionCommand, InputsOutsideTheTableHaveNoCode) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An infinite vx still has a code, since for vx the table refuses just NaN: {inf, 0} ends in the
  // fast forward column.
  const Case cases[] = {{0.1, 90.0001, "none"}, {0, -90.0001, "none"}, {0.3, inf, "none"}, {0, -inf, "none"},
                        {0.1, nan, "none"},     {nan, 0, "none"},      {inf, 0, "4aok"},   {-inf, 10, "4bok"}};
  for (const Case& c : cases) EXPECT_EQ(codeOrNone(motion_code(c.vx, c.value)), c.expected) << c.vx << " " << c.value;
  EXPECT_FALSE(motion_command(0, 2.0));  // about 114.6 deg/s
}
