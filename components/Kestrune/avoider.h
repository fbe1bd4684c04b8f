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

namespace kestrune {

struct AvoiderParams {
  double body_radius = 0.2;
  double speed_weight = 0.3;
  double turn_weight = 0.3;
  double space = 0.15;
  double acceleration = 1.0;
};

// The last output, carried from cycle to cycle; a new avoider starts at rest.
struct AvoiderState {
  double prevVx = 0.0;
  double prevVa = 0.0;
};

enum class Decision {
  Unusable,   // the command is not a finite pair: stop
  Clear,      // the list holds no point, nothing is near: the command as it is
  Near,       // a point within 0.2 m: stop
  Spin,       // too slow to drive: turn on the spot or stand
  Tracking,   // the arc is free enough: the command as it is
  Slow,       // slowed to the stoppable speed
  Avoiding,   // the best free candidate around the last output
  Stopping,   // no candidate: slowed to the stoppable speed
  Rotate,     // no candidate and too slow to stop: turn left slowly
};

struct Command {
  double v;
  double w;
};

struct CycleResult {
  Command in{0.0, 0.0};      // the command as received
  Decision decision = Decision::Unusable;
  double length = 0.0;       // free length of the command's arc (arc-checked cases)
  double clearance = 0.0;    // smallest obstacle distance along it
  double stopSpeed = 0.0;
  Command chosen{0.0, 0.0};  // before the speed limit
  Command out{0.0, 0.0};     // as written
  unsigned dropped = 0;      // farthest points the grid could not hold
};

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
std::string avoid_trace(const CycleResult& result);

}  // namespace kestrune
