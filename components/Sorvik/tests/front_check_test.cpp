/*
 * Checks the flags of checkFront on both sides of the range and angle limits, for points behind
 * the robot, at the origin and with non-finite coordinates, and for the effect of the 3.14
 * half-turn. hits() packs plain coordinate pairs into a list and returns the flags as a vector
 * that can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "front_check.h"

namespace {

RTC::TimedObstacles list(const std::vector<std::pair<double, double>>& points) {
  RTC::TimedObstacles l;
  l.obstacles.length(static_cast<CORBA::ULong>(points.size()));
  for (CORBA::ULong i = 0; i < points.size(); ++i) {
    l.obstacles[i].x = points[i].first;
    l.obstacles[i].y = points[i].second;
  }
  return l;
}

// A point 0.5 m away at `degrees` as the check measures them (3.14 a half-turn).
std::pair<double, double> at(double degrees) {
  // The inverse of the check's own conversion, so at(15.1) is measured as 15.1 again; with the
  // true pi it would come out near 15.108.
  double a = degrees * 3.14 / 180.0;
  return {0.5 * std::cos(a), 0.5 * std::sin(a)};
}

std::vector<int> hits(const std::vector<std::pair<double, double>>& points) {
  // 7 is no valid flag, so an entry that checkFront failed to set would show in the comparison.
  int h[3] = {7, 7, 7};
  checkFront(list(points), h);
  return {h[0], h[1], h[2]};
}

}  // namespace

TEST(CheckFront, SectorsAndRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<std::pair<double, double>> points;
    // In the order of hits: right-front, front, left-front.
    std::vector<int> expected;
  } cases[] = {
      {{}, {0, 0, 0}},
      {{{0.79, 0.0}}, {0, 1, 0}},
      {{{0.8, 0.0}}, {0, 0, 0}},
      {{{0.0, 0.0}}, {0, 1, 0}},
      {{at(50)}, {0, 0, 0}},
      {{{-0.3, 0.0}}, {0, 0, 0}},
      {{at(14.9)}, {0, 1, 0}},
      {{at(-14.9)}, {0, 1, 0}},
      {{at(15.1)}, {0, 0, 1}},
      {{at(-15.1)}, {1, 0, 0}},
      {{at(-44.9)}, {1, 0, 0}},
      {{at(-45.1)}, {0, 0, 0}},
      {{at(44.9)}, {0, 0, 1}},
      {{at(45.1)}, {0, 0, 0}},
      {{at(-30), at(30), at(0)}, {1, 1, 1}},
      {{{nan, 0.0}, {0.1, nan}, {inf, 0.0}, {0.0, -inf}}, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(c.points), c.expected) << c.points.size();
}

TEST(CheckFront, TheHalfTurnOf314MakesAnglesSlightlyLarger) {
  // At 14.995 true degrees the check sees 15.0039: left-front, not front.
  double a = 14.995 * M_PI / 180.0;
  EXPECT_EQ(hits({{0.5 * std::cos(a), 0.5 * std::sin(a)}}), (std::vector<int>{0, 0, 1}));
}
