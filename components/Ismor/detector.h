// The collision detector's decision: from a command and the obstacle list of
// one cycle to the command it sends on (stop near an obstacle, turn on the
// spot, pass, or slow to the stoppable speed), with the per-cycle speed limit.
#pragma once

#include <string>

#include "Quandrel.hh"

namespace ismor {

struct DetectorParams {
  double body_radius = 0.2;
  double acceleration = 1.0;
  double space = 0.15;
};

enum class Decision {
  Unusable,  // the command is not a finite pair: stop
  Near,      // a point within 0.2 m: stop
  Spin,      // too slow to drive: turn on the spot or stand
  Tracking,  // the command as it is
  Slow,      // slowed to the stoppable speed, down to a stop
};

struct Command {
  double v;
  double w;
};

struct DetectResult {
  Command in{0.0, 0.0};
  Decision decision = Decision::Unusable;
  double length = 0.0;
  double clearance = 0.0;
  double stopSpeed = 0.0;
  Command chosen{0.0, 0.0};  // before the speed limit
  Command out{0.0, 0.0};     // as written
  unsigned dropped = 0;      // farthest points the grid could not hold
};

// One cycle over a non-empty obstacle list: rebuilds the grid, decides and
// limits the speed against *prevVx, which it then sets to the output speed.
DetectResult detect_cycle(const RTC::TimedObstacles& obstacles, double v, double w, const DetectorParams& params,
                          double* prevVx);

// The console text of a cycle after "hoge".
std::string detect_trace(const DetectResult& result);

}  // namespace ismor
