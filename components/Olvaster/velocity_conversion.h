// Field mapping from the (v, w) velocity record to the planar velocity.
#pragma once

#include "BasicTypes.hh"
#include "Quandrel.hh"

namespace olvaster {

// Forward speed to vx, yaw rate to va, no sideways speed; unscaled.
RTC::Velocity2D to_velocity2d(const RTC::TimedVelocity& in);

}  // namespace olvaster
