/*
 * Reduces an obstacle list to three flags by turning each point into a distance and an angle, with
 * x ahead and y to the left.
 */
#include "front_check.h"

#include <cmath>

namespace {
constexpr double kFrontRange = 0.8;  // [m]
constexpr double kHalfTurn = 3.14;
}  // namespace

void checkFront(RTC::TimedObstacles obstacles, int* hits) {
  hits[0] = 0;
  hits[1] = 0;
  hits[2] = 0;
  const CORBA::ULong n = obstacles.obstacles.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    const double x = obstacles.obstacles[i].x;
    const double y = obstacles.obstacles[i].y;
    const double r = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN distance is skipped too; exactly 0.8 is outside.
    if (!(r < kFrontRange)) continue;
    const double a = std::atan2(y, x) * 180.0 / kHalfTurn;
    if (a >= -45.0 && a < -15.0) {
      hits[0] = 1;
    } else if (a >= -15.0 && a <= 15.0) {
      hits[1] = 1;
    } else if (a > 15.0 && a <= 45.0) {
      hits[2] = 1;
    }
  }
}
