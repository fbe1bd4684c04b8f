// The PD law that turns a velocity command and the measured wheel angles
// into wheel torques for the simulated robot.
#pragma once

#include <string>

namespace pellandor {

// Sides index the wheel radii; wheel IDs index the angle and torque samples.
enum Side { L = 0, R = 1 };

// Wheel geometry latched at activation.
struct BodyGeometry {
  int leftID = 0;
  int rightID = 0;
  double wheelRadius[2] = {0, 0};  // [L], [R] in metres
  double bodyRadius = 0;           // half the axle: centre to each wheel [m]
};

// Empty when the geometry can drive the two wheels; otherwise why not. The
// IDs must be 0 and 1, one for each wheel; radii and bodyRadius positive and
// finite.
std::string geometry_error(const BodyGeometry& body);

struct WheelRates {
  double left = 0;
  double right = 0;
};

// Reference wheel rates [rad/s] for forward speed vx [m/s] and yaw rate va
// [rad/s]. The rim speeds vx - b*va and vx + b*va are formed directly: going
// through the turning radius vx/va overflows for a tiny yaw rate.
WheelRates reference_rates(double vx, double va, const BodyGeometry& body, double torqueConstant);

// One wheel's PD step, with every term kept for the trace.
struct WheelStep {
  double q = 0;       // measured angle [rad]
  double dq = 0;      // measured rate [rad/s]
  double q_ref = 0;   // reference angle [rad]
  double dq_ref = 0;  // reference rate [rad/s]
  double p_torque = 0;
  double d_torque = 0;
  double torque = 0;  // sensitivity * (p_torque + d_torque)
};

// dt must be positive: the measured rate is the angle change over dt.
WheelStep pd_wheel_step(double q, double q_prev, double dq_ref, double dt, double p_gain, double d_gain,
                        double torqueSensitivity);

}  // namespace pellandor
