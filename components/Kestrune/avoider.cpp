#include "avoider.h"

#include <cfloat>
#include <cmath>

#include "speed_rules.h"
#include "traj_check.h"

namespace kestrune {

namespace {

constexpr double kSlowSpeed = 0.5;  // a stoppable speed above it slows
constexpr double kMaxCandidateTurn = 1.5;
constexpr double kSpeedSpan = 0.04;
constexpr double kSpeedSpacing = 0.02;
constexpr double kTurnSpan = 0.6283185307179586;       // pi / 5
constexpr double kTurnSpacing = 0.031415926535897934;  // pi / 100

}  // namespace

int candidate_speeds(double prevVx, double* out, int max) {
  if (max > kCandidateSpeeds) max = kCandidateSpeeds;
  const double bound = prevVx + kSpeedSpan;
  int n = 0;
  // A last speed of 0.3 gives 0.26, 0.28, 0.30 and 0.32. Repeated addition can round to just under
  // the bound, and the cap stops a fifth value; it also ends the loop when the step is too small
  // to change b.
  for (double b = prevVx - kSpeedSpan; n < max && b < bound; b += kSpeedSpacing) out[n++] = b;
  return n;
}

int candidate_turn_rates(double prevVa, double* out, int max) {
  if (max > kCandidateTurnRates) max = kCandidateTurnRates;
  const double bound = prevVa + kTurnSpan;
  int n = 0;
  // From 0 the rates run from about -0.628 to 0.597; the upper end is left out.
  for (double d = prevVa - kTurnSpan; n < max && d < bound; d += kTurnSpacing) out[n++] = d;
  return n;
}

Candidate search_candidates(double v, double w, const AvoiderParams& p, const AvoiderState& state) {
  double speeds[kCandidateSpeeds];
  double turns[kCandidateTurnRates];
  const int speedCount = candidate_speeds(state.prevVx, speeds, kCandidateSpeeds);
  const int turnCount = candidate_turn_rates(state.prevVa, turns, kCandidateTurnRates);
  // The speeds share each turn rate's headings.
  arc::Headings headings[kCandidateTurnRates];
  for (int j = 0; j < turnCount; ++j) headings[j] = arc::Headings(turns[j]);

  Candidate best;
  double bestCost = DBL_MAX;
  for (int i = 0; i < speedCount; ++i) {
    const double b = speeds[i];
    if (!(b <= v && b >= kMinCandidateSpeed)) continue;
    // A pair is feasible when its free length gives a stoppable speed above
    // b. That speed never falls as the length grows, so a simulation may
    // stop as soon as the length driven so far is enough, and a speed whose
    // whole path is not enough can skip its simulations.
    const int settle =
        arc::settle_step(b, [&](double length) { return stoppable_speed(p.acceleration, length, p.space) > b; });
    const bool reachable = settle < arc::kSteps;
    arc::FirstCheck first;
    for (int j = 0; j < turnCount; ++j) {
      const double d = turns[j];
      if (!(d >= -kMaxCandidateTurn && d <= kMaxCandidateTurn)) continue;
      ++best.tried;
      const double cost = p.speed_weight * std::fabs(v - b) + p.turn_weight * std::fabs(w - d);
      // Only a strictly cheaper pair can replace the best one.
      if (!(cost < bestCost) || !reachable) continue;
      double length;
      if (arc::simulate_arc<false>(b, headings[j], p.body_radius, obstacle::kArcGrowth, settle, &length, nullptr,
                                   &first)) {
        bestCost = cost;
        best.found = true;
        best.v = b;
        best.w = d;
      }
    }
  }
  return best;
}

CycleResult avoid_cycle(const RTC::TimedObstacles& obstacles, double v, double w, const AvoiderParams& p,
                        AvoiderState& state) {
  CycleResult r = obstacle::decide(obstacles, v, w, p);
  // A slow-down to a low stoppable speed gives way to a search around the
  // last output.
  if (r.decision == Decision::Slow && !(r.stopSpeed > kSlowSpeed)) {
    if (state.prevVx < kMinCandidateSpeed) state.prevVx = kMinCandidateSpeed;
    Candidate c = search_candidates(v, w, p, state);
    if (c.found) {
      r.decision = Decision::Avoiding;
      r.chosen = {c.v, c.w};
    } else if (r.stopSpeed > kMinCandidateSpeed) {
      r.decision = Decision::Stopping;  // the slow-down to the stoppable speed stands
    } else {
      r.decision = Decision::Rotate;
      r.chosen = {0.0, kRotateRate};
    }
  }
  obstacle::limit_output(r, &state.prevVx);
  state.prevVa = r.out.w;
  return r;
}

}  // namespace kestrune
