// Differential-drive dead reckoning: one integration step from the two
// wheel rates, and the heading wrap that keeps theta in [-pi, pi].
#pragma once

namespace odometry {

// Below this heading change a step is taken as an arc, above it as a
// chord (one degree, computed from pi rounded to 3.1415927).
constexpr double kArcThreshold = 3.1415927 / 180;
// Above this turning radius a step is taken as straight.
constexpr double kMaxTurningRadius = 10000.0;

struct Pose {
  double x = 0;
  double y = 0;
  double theta = 0;
};

struct WheelGeometry {
  double leftRadius = 0;   // [m]
  double rightRadius = 0;  // [m]
  double halfAxle = 0;     // half the distance between the wheels [m]
};

// Above this time step a straight step takes its length from the wheel
// travel over the step alone: the speed of the step before says nothing
// about a gap (a clock step, a paused wheel source), and averaging with it
// would turn a moment's speed into the whole gap's travel. Five periods of
// the 100 Hz pose cycle.
constexpr double kMaxAveragedStep = 0.05;

struct StepLimits {
  double arcThreshold = kArcThreshold;
  double maxTurningRadius = kMaxTurningRadius;
  double maxAveragedStep = kMaxAveragedStep;
};

struct StepInput {
  Pose previous;         // pose at the start of the step
  double previousV = 0;  // mean rim speed of the last accepted step [m/s]
  double leftRate = 0;   // [rad/s]
  double rightRate = 0;  // [rad/s]
  double dt = 0;         // [s]
};

struct StepResult {
  Pose pose;
  double vL = 0;
  double vR = 0;
  double v = 0;
  double omega = 0;
  double dth = 0;
  double distance = 0;  // step length along theta_old + dth / 2
};

// Brings theta into [-pi, pi] by whole turns; exactly pi and -pi stay as
// they are. Ends for every input: far-out values are reduced with fmod
// first (subtracting 2 pi from 1e17 changes nothing), and a non-finite
// theta gives NaN.
double wrap_heading(double theta);

// One step: heading change from the wheel speed difference, length as a
// straight step (mean of this and the previous speed; this speed alone,
// i.e. the wheel travel, for a step longer than maxAveragedStep) when the
// heading does not change or the turning radius exceeds the limit, as an arc for
// small heading changes and as a chord otherwise.
StepResult integrate_step(const StepInput& in, const WheelGeometry& geometry, const StepLimits& limits = StepLimits());

}  // namespace odometry
