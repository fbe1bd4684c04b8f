// Free helpers of the control laws: the angle wrap, the time source, the
// time gate of the control step and the guards of the laws that steer from
// the pose.
#pragma once

#include <atomic>

namespace wendral {

// The angle wrapped into [-pi, pi] (pi and -pi stay as they are). Ends for
// every input: an angle of more than a few dozen turns is reduced in one
// exact step before the turn-by-turn wrap; a NaN passes through and an
// infinite angle, which has no direction, gives NaN.
double trans_q(double a);

// Wall-clock seconds since the Unix epoch with microsecond resolution,
// never running backward: the wall clock read once, advanced by the
// monotonic clock, so that a step of the system clock cannot freeze the
// control steps behind the time gate.
double get_time();

// The time gate: stores `t` in `before_time` and returns true only if `t`
// is later than the value stored, as one atomic step, so that of several
// steps with the same clock reading exactly one passes.
bool pass_time_gate(std::atomic<double>& before_time, double t);

// A pose that arrived longer ago than this [s] steers nothing: its source
// has stalled, and the robot is no longer where it says.
constexpr double kPoseAgeLimit = 0.5;
// The navigator replaces a line segment once the robot is past the line
// through the segment's point square to its direction; this far past it
// [m] the navigator has stalled, and the robot goes no farther.
constexpr double kPastLineLimit = 0.5;

// Signed distance of the robot (x, y) along the direction a past the line
// through (px, py) square to a: negative before it, positive past it.
double past_line(double x, double y, double px, double py, double a);

// Why a segment of `type` is not followed from the pose now. A segment
// that does not steer from the pose is always followed.
enum class Halt {
  None,
  NoPose,     // no usable pose has arrived yet
  StalePose,  // the newest pose arrived more than kPoseAgeLimit ago
  PastLine,   // a line segment, the robot more than kPastLineLimit past its point
};
// `poseAge`: seconds since the newest usable pose arrived (ignored
// without one); (px, py, a): the segment's point and direction.
Halt halt_for(int type, bool havePose, double poseAge, double x, double y, double px, double py, double a);

}  // namespace wendral
