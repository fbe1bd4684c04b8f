// The decision that the obstacle avoider and the collision detector share:
// from a command and the obstacle list of one cycle, by a fixed cascade (an
// unusable command stops, an empty list passes it, a point near the robot
// stops, a slow command turns on the spot, then the arc check tracks or
// slows to the stoppable speed), and the per-cycle speed limit after it.
// The avoider refines a slow-down it cannot afford into its own search.
#pragma once

#include <string>

#include "Quandrel.hh"

namespace obstacle {

// Clearance the arc check asks beyond the body radius, per metre of path.
constexpr double kArcGrowth = 0.05;

struct ArcParams {
  double body_radius = 0.2;
  double acceleration = 1.0;
  double space = 0.15;
};

enum class Decision {
  Unusable,  // the command is not a finite pair: stop
  Clear,     // the list holds no point, nothing is near: the command as it is
  Near,      // a point within 0.2 m: stop
  Spin,      // too slow to drive: turn on the spot or stand
  Tracking,  // the arc is free enough: the command as it is
  Slow,      // slowed to the stoppable speed, down to a stop
  Avoiding,  // the avoider's best free candidate around the last output
  Stopping,  // the avoider found no candidate: slowed to the stoppable speed
  Rotate,    // the avoider found no candidate and is too slow to stop: turn left slowly
};

struct Command {
  double v;
  double w;
};

struct CycleResult {
  Command in{0.0, 0.0};  // the command as received
  Decision decision = Decision::Unusable;
  double length = 0.0;     // free length of the command's arc (arc-checked cases)
  double clearance = 0.0;  // smallest obstacle distance along it
  double stopSpeed = 0.0;
  Command chosen{0.0, 0.0};  // before the speed limit
  Command out{0.0, 0.0};     // as written
  unsigned dropped = 0;      // farthest points the grid could not hold
};

// Rebuilds the grid from the list and decides, up to Slow; fills every field
// but `out`.
CycleResult decide(const RTC::TimedObstacles& obstacles, double v, double w, const ArcParams& params);

// Turns a non-finite choice into a stop, limits the speed against *prevVx
// and sets *prevVx to the output speed.
void limit_output(CycleResult& result, double* prevVx);

// The console text of a cycle.
std::string cycle_trace(const CycleResult& result);

}  // namespace obstacle
