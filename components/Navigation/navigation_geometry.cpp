#include "navigation_geometry.h"

#include <cmath>
#include <limits>

namespace navigation {

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
// Up to this far from zero the wrap goes turn by turn (at most 32 passes);
// beyond it the exact remainder comes first, so huge headings cost no loop.
const double kLoopBound = 64 * kPi;
}  // namespace

double angle_diff(double a, double b) {
  double d = a - b;
  if (!std::isfinite(d)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(d) > kLoopBound) d = std::remainder(d, kTwoPi);
  while (d < -kPi) d += kTwoPi;
  while (d > kPi) d -= kTwoPi;
  return std::fabs(d);
}

double over_line(double x, double y, double px, double py, double th) {
  return (x - px) * std::cos(th) + (y - py) * std::sin(th);
}

double distance(double x1, double y1, double x2, double y2) {
  return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

}  // namespace navigation
