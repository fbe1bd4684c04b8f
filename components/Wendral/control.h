// Free helpers of the control laws: the angle wrap, the time source and
// the time gate of the control step.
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

}  // namespace wendral
