/*
 * Advances the robot by one time step. The two wheels are stepped first, and the change in their
 * angles, times the wheel radii, gives the rim distances that move the body. Nothing is kept
 * between calls: the caller passes the returned state into the next step.
 */
#include "robot_physics.h"

#include <cmath>

namespace sim {

namespace {
const double kPi = 3.141592653589793;
}

WheelState step_wheel(const WheelState& wheel, double torque, const WheelParams& params, double dt) {
  WheelState next;
  next.rate = (wheel.rate + dt * torque / params.inertia) / (1.0 + dt * params.damping / params.inertia);
  next.angle = wheel.angle + dt * next.rate;
  return next;
}

double wrap_angle(double a) {
  if (!std::isfinite(a)) return a;
  // fmod keeps the sign of its first argument, so a negative remainder needs one more turn: -3pi/2
  // leaves -pi/2, becomes 3pi/2 and returns pi/2.
  double w = std::fmod(a + kPi, 2 * kPi);
  if (w < 0) w += 2 * kPi;
  return w - kPi;
}

Pose advance_pose(const Pose& pose, double left_distance, double right_distance, double axle) {
  double d = 0.5 * (left_distance + right_distance);
  double turn = (right_distance - left_distance) / axle;
  // Chord of the arc: d * sin(turn/2) / (turn/2), with the series near zero.
  double half = 0.5 * turn;
  // Driving straight makes half zero and the quotient 0/0; below 1e-6 the dropped series terms are
  // far under double precision.
  double chord = std::fabs(half) < 1e-6 ? d * (1.0 - half * half / 6.0) : d * std::sin(half) / half;
  Pose next;
  next.x = pose.x + chord * std::cos(pose.heading + half);
  next.y = pose.y + chord * std::sin(pose.heading + half);
  next.heading = wrap_angle(pose.heading + turn);
  return next;
}

RobotState step_robot(const RobotState& state, double left_torque, double right_torque, const RobotParams& params,
                      double dt) {
  RobotState next;
  next.left = step_wheel(state.left, left_torque, params.wheel, dt);
  next.right = step_wheel(state.right, right_torque, params.wheel, dt);
  next.pose = advance_pose(state.pose, params.left_radius * (next.left.angle - state.left.angle),
                           params.right_radius * (next.right.angle - state.right.angle), params.axle);
  return next;
}

}  // namespace sim
