// The obstacle avoider's decision: from a command and the obstacle list of
// one cycle to the command it sends on, by a fixed cascade (stop near an
// obstacle, turn on the spot, track, slow, search an avoiding command, stop
// slowly or rotate), with the per-cycle speed limit.
//
// Plain functions over the process's point grid: the component calls
// avoid_cycle once per cycle and prints avoid_trace.
#pragma once

#include <string>

#include "Quandrel.hh"
#include "obstacle_cascade.h"

namespace kestrune {

struct AvoiderParams : obstacle::ArcParams {
  double speed_weight = 0.3;
  double turn_weight = 0.3;
};

// The last output, carried from cycle to cycle; a new avoider starts at rest.
struct AvoiderState {
  double prevVx = 0.0;
  double prevVa = 0.0;
};

using obstacle::Command;
using obstacle::CycleResult;
using obstacle::Decision;

// Turn rate of the rotate case: 5 degrees per second to the left.
constexpr double kRotateRate = 0.08726646259971647;

// Result of the candidate search.
struct Candidate {
  bool found = false;
  double v = 0.0;
  double w = 0.0;
  int tried = 0;  // pairs that passed the bounds (for tests)
};

// Speeds prevVx - 0.04 + k * 0.02 and turn rates prevVa - pi/5 + k * pi/100,
// accumulated by repeated addition and kept below their bounds; at most the
// nominal four speeds and forty turn rates, so the search ends for any last
// output. Fills up to `max` values and returns how many.
int candidate_speeds(double prevVx, double* out, int max);
int candidate_turn_rates(double prevVa, double* out, int max);
constexpr int kCandidateSpeeds = 4;
// A search never looks below this speed: a last output under it is lifted
// to it first, so that there are candidates to drive at.
constexpr double kMinCandidateSpeed = 0.05;
constexpr int kCandidateTurnRates = 40;

// The best pair (B, D) around the last output whose arc lets the robot stop
// in time (stoppable speed > B), by cost speed_weight |v - B| + turn_weight
// |w - D|; of equal costs the lower speed, then the lower turn rate. Needs
// the grid built for this cycle.
Candidate search_candidates(double v, double w, const AvoiderParams& params, const AvoiderState& state);

// One cycle over an obstacle list: rebuilds the grid, decides, limits the
// speed and updates the state. A list without a point means nothing is in
// sight, so the command passes unchecked (still rate-limited).
CycleResult avoid_cycle(const RTC::TimedObstacles& obstacles, double v, double w, const AvoiderParams& params,
                        AvoiderState& state);

// The console text of a cycle.
inline std::string avoid_trace(const CycleResult& result) { return obstacle::cycle_trace(result); }

}  // namespace kestrune
