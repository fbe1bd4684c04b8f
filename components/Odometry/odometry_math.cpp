/*
 * Computes one dead-reckoning step and keeps no state, so the previous pose and speed must arrive
 * with the input. Wheel rates become rim speeds, then a body velocity and heading change, then a
 * step length laid along the mid-step heading.
 */
#include "odometry_math.h"

#include <cmath>
#include <limits>

#include "diff_drive.h"

namespace odometry {
namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Up to this magnitude the whole-turn loop runs at most a few hundred
// times and matches the plain subtraction bit for bit.
constexpr double kLoopLimit = 1000.0;
}  // namespace

double wrap_heading(double theta) {
  if (!std::isfinite(theta)) return std::numeric_limits<double>::quiet_NaN();
  // fmod leaves a value strictly between -2 pi and 2 pi, so the loops below then need at most one
  // turn.
  if (std::fabs(theta) > kLoopLimit) theta = std::fmod(theta, kTwoPi);
  while (theta < -kPi) theta += kTwoPi;
  while (theta > kPi) theta -= kTwoPi;
  return theta;
}

StepResult integrate_step(const StepInput& in, const WheelGeometry& geometry, const StepLimits& limits) {
  StepResult r;
  r.vL = geometry.leftRadius * in.leftRate;
  r.vR = geometry.rightRadius * in.rightRate;
  const diff_drive::BodyVelocity body = diff_drive::body_velocity({r.vL, r.vR}, geometry.halfAxle);
  r.v = body.v;
  r.omega = body.w;
  r.dth = r.omega * in.dt;
  r.pose.theta = wrap_heading(in.previous.theta + r.dth);

  const double previousV = in.dt > limits.maxAveragedStep ? r.v : in.previousV;
  const double straight = (r.v + previousV) * 0.5 * in.dt;
  if (r.dth == 0.0) {
    r.distance = straight;
  } else {
    // The radius is signed: vL 0 and vR 0.018 give 0.039, swapped they give -0.039, and as dth
    // changes sign too the length stays positive.
    const double radius = geometry.halfAxle * (r.vR + r.vL) / (r.vR - r.vL);
    if (std::fabs(radius) > limits.maxTurningRadius)
      r.distance = straight;
    else if (std::fabs(r.dth) < limits.arcThreshold)
      r.distance = radius * r.dth;
    else
      r.distance = 2 * radius * std::sin(r.dth / 2);
  }
  // The chord of an arc points along the heading at mid-step.
  const double direction = in.previous.theta + r.dth / 2;
  r.pose.x = in.previous.x + r.distance * std::cos(direction);
  r.pose.y = in.previous.y + r.distance * std::sin(direction);
  return r;
}

}  // namespace odometry
