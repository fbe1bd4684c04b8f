/*
 * Turns a forward speed and yaw rate into wheel speeds, limits their change per cycle and converts
 * them to controller units. The functions keep no state: the caller passes in the last speed and
 * the step from max_speed_step. Speeds stay in rad/s until velocity_command_for.
 */
#include "wheel_command.h"

#include <cmath>

namespace dravone {

void wheel_speeds_for(double speed, double yawRate, const WheelConversion wheel[2], double out[2]) {
  // Without this branch the radius would be infinite and 0 x infinity would make both speeds NaN.
  if (yawRate == 0.0) {
    out[0] = speed / wheel[0].radius;
    out[1] = speed / wheel[1].radius;
    return;
  }
  const double turningRadius = speed / yawRate;
  out[0] = yawRate * (turningRadius - wheel[0].halfTread) / wheel[0].radius;
  out[1] = yawRate * (turningRadius + wheel[1].halfTread) / wheel[1].radius;
}

LimitedSpeed limit_step(double requested, double last, double maxStep) {
  if (std::fabs(requested - last) > maxStep) return {requested > last ? last + maxStep : last - maxStep, true};
  return {requested, false};
}

double within_command_range(double wheelSpeed, double radPerSecPerUnit) {
  const double units = wheelSpeed / radPerSecPerUnit;
  if (units > 32767.0) return 32767.0 * radPerSecPerUnit;
  if (units < -32768.0) return -32768.0 * radPerSecPerUnit;
  return wheelSpeed;
}

double max_speed_step(double accelerationLimit, double controlPeriod, double radius) {
  return std::fabs(accelerationLimit * controlPeriod / radius);
}

int16_t velocity_command_for(double wheelSpeed, double radPerSecPerUnit) {
  const double units = wheelSpeed / radPerSecPerUnit;
  // NaN fails both range checks below and would reach the cast, which is undefined for it.
  if (std::isnan(units)) return 0;
  if (units >= 32767.0) return 32767;
  if (units <= -32768.0) return -32768;
  return static_cast<int16_t>(units);  // truncates toward zero
}

}  // namespace dravone
