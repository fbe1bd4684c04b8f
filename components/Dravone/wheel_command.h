// Differential-drive wheel speeds, the per-cycle acceleration limit and the
// conversion to controller velocity units.
#pragma once

#include <cstdint>

#include "wheel_conversion.h"

namespace dravone {

// Wheel angular speeds [rad/s] (left, right) for a forward speed [m/s] and a
// yaw rate [rad/s, positive to the left]. A yaw rate of exactly 0 drives
// straight; any other (NaN included) goes through the turning radius.
void wheel_speeds_for(double speed, double yawRate, const WheelConversion wheel[2], double out[2]);

struct LimitedSpeed {
  double speed;
  bool limited;
};
// Moves from `last` towards `requested` by at most `maxStep`. A comparison
// involving NaN does not limit.
LimitedSpeed limit_step(double requested, double last, double maxStep);

// The speed clamped to what the controller can be commanded (-32768 to
// 32767 units). The limiter remembers this, not the request: a memory
// beyond the range would have to wind down before a stop showed.
double within_command_range(double wheelSpeed, double radPerSecPerUnit);

// Largest change of a wheel's speed in one cycle [rad/s]. Its magnitude:
// a negative acceleration limit or radius must not turn the limiter into
// an amplifier.
double max_speed_step(double accelerationLimit, double controlPeriod, double radius);

// Wheel speed in controller units, truncated toward zero, saturated to the
// signed 16-bit range; NaN gives 0.
int16_t velocity_command_for(double wheelSpeed, double radPerSecPerUnit);

}  // namespace dravone
