// Rules that the obstacle avoider and the collision detector share: the
// nearness test, the stoppable speed and the per-cycle speed limit.
#pragma once

#include <algorithm>
#include <cmath>

// A point closer than 0.2 m (squared, as the double product gives it).
constexpr double kNearSquared = 0.04000000000000001;
// Largest rise of a forward speed, or fall from standstill, per cycle [m/s].
constexpr double kSpeedStep = 0.008;

// Speed from which the robot stops within `length` less `space` at the
// deceleration `acceleration`; 0 when the length is not beyond the margin.
// A negative deceleration cannot stop the robot at all: 0 too.
inline double stoppable_speed(double acceleration, double length, double space) {
  if (!(length > space)) return 0.0;
  double s = std::sqrt(2.0 * acceleration * (length - space));
  return s >= 0.0 ? s : 0.0;
}

// Limits the speed against the last output: while moving forward it may rise
// by at most kSpeedStep per cycle and fall at once; from standstill or
// reverse it may fall by at most kSpeedStep and rise at once.
inline double limit_speed(double speed, double previous) {
  if (previous > 0) return std::min(speed, previous + kSpeedStep);
  return std::max(speed, previous - kSpeedStep);
}
