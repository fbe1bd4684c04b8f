// Differential-drive geometry: the two wheel IDs that index the wheel
// samples (angles, torques), and the rim speeds of the two wheels for a body
// velocity, and the reverse.
#pragma once

#include <cstddef>

namespace diff_drive {

// Every wheel sample has one entry per wheel.
constexpr int kWheelCount = 2;

// The IDs are 0 and 1, one for each wheel.
bool wheel_ids_valid(int leftID, int rightID);

// A sample of `length` entries has an entry for each of the two IDs.
bool holds_wheels(std::size_t length, int leftID, int rightID);

struct WheelPair {
  double left = 0;
  double right = 0;
};

struct BodyVelocity {
  double v = 0;  // forward speed [m/s]
  double w = 0;  // yaw rate [rad/s], counter-clockwise
};

// Rim speeds [m/s] for forward speed v and yaw rate w, the wheels halfAxle
// from the centre: v - halfAxle w and v + halfAxle w, formed directly, since
// going through the turning radius v / w overflows for a tiny yaw rate.
WheelPair rim_speeds(double v, double w, double halfAxle);

// The reverse: the mean of the rim speeds, and their difference over the
// axle.
BodyVelocity body_velocity(const WheelPair& rim, double halfAxle);

}  // namespace diff_drive
