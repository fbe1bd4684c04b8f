// Physics of the simulated differential-drive robot: two wheels with inertia
// and viscous damping driven by torques, and the body pose that their
// rolling gives.
#pragma once

namespace sim {

struct WheelState {
  double angle = 0;  // [rad], continuous (never wrapped)
  double rate = 0;   // [rad/s]
};

struct WheelParams {
  double inertia = 0.5;   // about the axle, body share included [kg m^2]
  double damping = 0.05;  // viscous [N m s/rad]
};

// One step of J dw/dt = torque - c w. The damping is taken implicitly, so the
// step is stable for any damping, and the angle advances by the new rate.
WheelState step_wheel(const WheelState& wheel, double torque, const WheelParams& params, double dt);

struct Pose {
  double x = 0;        // [m]
  double y = 0;        // [m]
  double heading = 0;  // [rad], counter-clockwise from the x axis, in [-pi, pi)
};

// Heading into [-pi, pi).
double wrap_angle(double a);

// Moves the body by the distances its left and right rims rolled [m]: an
// exact arc of the mean distance, turning by (right - left) / axle.
Pose advance_pose(const Pose& pose, double left_distance, double right_distance, double axle);

struct RobotParams {
  WheelParams wheel;
  double left_radius = 0.018;   // [m]
  double right_radius = 0.018;  // [m]
  double axle = 0.078;          // distance between the wheels [m]
};

struct RobotState {
  WheelState left;
  WheelState right;
  Pose pose;
};

// One simulation step under the two wheel torques; wheels do not slip.
RobotState step_robot(const RobotState& state, double left_torque, double right_torque, const RobotParams& params,
                      double dt);

}  // namespace sim
