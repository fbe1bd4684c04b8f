/*
 * Copies the fields of a velocity record into a planar velocity and keeps no state.
 */
#include "velocity_conversion.h"

namespace olvaster {

RTC::Velocity2D to_velocity2d(const RTC::TimedVelocity& in) {
  RTC::Velocity2D out;
  out.vx = in.v;
  out.vy = 0.0;
  out.va = in.w;
  return out;
}

}  // namespace olvaster
