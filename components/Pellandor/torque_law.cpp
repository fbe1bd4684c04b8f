/*
 * Turns a velocity command into wheel reference rates and those into a PD torque for one wheel at
 * a time. Both steps divide unchecked, so geometry_error has to return an empty text before the
 * radii are used.
 */
#include "torque_law.h"

#include <cmath>

#include "diff_drive.h"

namespace pellandor {

namespace {
bool positive_finite(double x) { return std::isfinite(x) && x > 0; }
}  // namespace

std::string geometry_error(const BodyGeometry& b) {
  if (!diff_drive::wheel_ids_valid(b.leftID, b.rightID))
    return "leftWheelID " + std::to_string(b.leftID) + " and rightWheelID " + std::to_string(b.rightID) +
           " must be 0 and 1, one for each wheel";
  if (!positive_finite(b.wheelRadius[L]) || !positive_finite(b.wheelRadius[R]))
    return "the wheel radii must be positive";
  if (!positive_finite(b.bodyRadius)) return "lengthOfAxle must be positive";
  return "";
}

WheelRates reference_rates(double vx, double va, const BodyGeometry& body, double torqueConstant) {
  const diff_drive::WheelPair rim = diff_drive::rim_speeds(vx, va, body.bodyRadius);
  WheelRates r;
  r.left = torqueConstant * rim.left / body.wheelRadius[L];
  r.right = torqueConstant * rim.right / body.wheelRadius[R];
  return r;
}

// dt must not be zero, as it divides the angle change. The proportional part reduces to p_gain *
// dt * 0.5 * (dq_ref + dq): it depends on the rates and not on a stored target angle, so no
// position error builds up between calls.
WheelStep pd_wheel_step(double q, double q_prev, double dq_ref, double dt, double p_gain, double d_gain,
                        double torqueSensitivity) {
  WheelStep s;
  s.q = q;
  s.dq = (q - q_prev) / dt;
  s.dq_ref = dq_ref;
  // The reference angle runs ahead of the wheel by the mean of the two rates.
  s.q_ref = q + dt * 0.5 * (dq_ref + s.dq);
  s.p_torque = p_gain * (s.q_ref - q);
  s.d_torque = d_gain * (dq_ref - s.dq);
  s.torque = torqueSensitivity * (s.p_torque + s.d_torque);
  return s;
}

}  // namespace pellandor
