// The collision detector's decision: from a command and the obstacle list of
// one cycle to the command it sends on (stop near an obstacle, turn on the
// spot, pass, or slow to the stoppable speed), with the per-cycle speed limit.
#pragma once

#include <string>

#include "Quandrel.hh"
#include "obstacle_cascade.h"

namespace ismor {

using DetectorParams = obstacle::ArcParams;
using obstacle::Command;
using obstacle::Decision;
using DetectResult = obstacle::CycleResult;

// One cycle over a non-empty obstacle list: rebuilds the grid, decides and
// limits the speed against *prevVx, which it then sets to the output speed.
inline DetectResult detect_cycle(const RTC::TimedObstacles& obstacles, double v, double w, const DetectorParams& params,
                                 double* prevVx) {
  DetectResult r = obstacle::decide(obstacles, v, w, params);
  obstacle::limit_output(r, prevVx);
  return r;
}

// The console text of a cycle after "hoge".
inline std::string detect_trace(const DetectResult& result) { return obstacle::cycle_trace(result); }

}  // namespace ismor
