/*
 * Turns one command and one obstacle list into the command to send, by a cascade whose first
 * matching case wins. The grid is refilled at the start of a cycle, and the arc checks and the
 * candidate search read that fill, so the order matters. The last output is carried between
 * cycles: it centres the search and feeds the speed limit. The trace is built afterwards from the
 * result alone.
 */
#include "avoider.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "grid_rebuild.h"
#include "speed_rules.h"
#include "traj_check.h"

namespace kestrune {

namespace {

constexpr double kSpinSpeed = 0.05;      // below it a command only turns
constexpr double kSpinDeadband = 0.001;  // below it a turn rate is none
constexpr double kSlowSpeed = 0.5;       // a stoppable speed above it slows
constexpr double kMaxCandidateTurn = 1.5;
// Clearance added per metre of path: with a body radius of 0.2 m, a point 1 m along the arc needs
// 0.25 m.
constexpr double kGrowth = 0.05;
constexpr double kSpeedSpan = 0.04;
constexpr double kSpeedSpacing = 0.02;
constexpr double kTurnSpan = 0.6283185307179586;      // pi / 5
constexpr double kTurnSpacing = 0.031415926535897934;  // pi / 100

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats twice, first to measure and then to write, so the text has no length limit. A failed or
// empty format leaves the string as it was.
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up its argument list, so the writing call needs its own copy.
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    size_t at = out.size();
    // One byte more for the terminator that vsnprintf writes; the last resize cuts it off again.
    out.resize(at + static_cast<size_t>(size) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(size) + 1, format, again);
    out.resize(at + static_cast<size_t>(size));
  }
  va_end(again);
}

// True for the cases decided after traj_check has run; in the others length and clearance are
// still 0 and would mislead in a trace.
bool arc_checked(Decision d) {
  return d == Decision::Tracking || d == Decision::Slow || d == Decision::Avoiding || d == Decision::Stopping ||
         d == Decision::Rotate;
}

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
    // Never faster than the command. Written as a negated test so that a NaN is skipped too.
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
      // Counted before the cost and reach tests, so the number does not depend on the obstacles.
      ++best.tried;
      // For a command (0.5, 0) and the pair (0.32, 0.1), weights of 0.3 give 0.3 * 0.18 + 0.3 *
      // 0.1 = 0.084. It is worked out before the simulation because it is far cheaper.
      const double cost = p.speed_weight * std::fabs(v - b) + p.turn_weight * std::fabs(w - d);
      // Only a strictly cheaper pair can replace the best one.
      if (!(cost < bestCost) || !reachable) continue;
      double length;
      // The clearance is not asked for (nullptr), as only reaching the settle step matters here.
      if (arc::simulate_arc<false>(b, headings[j], p.body_radius, kGrowth, settle, &length, nullptr, &first)) {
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
  CycleResult r;
  r.in = {v, w};
  const GridFill fill = rebuild_grid(obstacles);
  const double nearest = fill.nearest;
  r.dropped = fill.dropped;

  // Must come first: comparisons with NaN are false, so a NaN command would fall through the cases
  // below to the arc check.
  if (!std::isfinite(v) || !std::isfinite(w)) {
    r.decision = Decision::Unusable;
    r.chosen = {0.0, 0.0};
  } else if (obstacles.obstacles.length() == 0) {
    r.decision = Decision::Clear;
    r.chosen = {v, w};
  } else if (nearest < kNearSquared) {
    r.decision = Decision::Near;
    r.chosen = {0.0, 0.0};
  } else if (std::fabs(v) < kSpinSpeed) {
    r.decision = Decision::Spin;
    r.chosen = {0.0, std::fabs(w) < kSpinDeadband ? 0.0 : w};
  } else {
    traj_check(v, w, p.body_radius, kGrowth, &r.length, &r.clearance);
    r.stopSpeed = stoppable_speed(p.acceleration, r.length, p.space);
    if (r.stopSpeed > v) {
      r.decision = Decision::Tracking;
      r.chosen = {v, w};
    } else if (r.stopSpeed > kSlowSpeed) {
      r.decision = Decision::Slow;
      // Speed and turn rate shrink by the same factor, so the robot stays on the arc that was
      // checked.
      r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
    } else {
      // This changes the caller's state, so the speed limit below also starts from the lifted
      // value. From rest the search then covers about 0.01 to 0.07 instead of -0.04 to 0.02.
      if (state.prevVx < kMinCandidateSpeed) state.prevVx = kMinCandidateSpeed;
      Candidate c = search_candidates(v, w, p, state);
      if (c.found) {
        r.decision = Decision::Avoiding;
        r.chosen = {c.v, c.w};
      } else if (r.stopSpeed > kMinCandidateSpeed) {
        r.decision = Decision::Stopping;
        r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
      } else {
        r.decision = Decision::Rotate;
        r.chosen = {0.0, kRotateRate};
      }
    }
  }
  // Scaling a huge turn rate can overflow: such a command is a stop.
  if (!std::isfinite(r.chosen.v) || !std::isfinite(r.chosen.w)) r.chosen = {0.0, 0.0};

  // Only the speed is limited; the turn rate stays, so a limited output can follow another curve
  // than the chosen one.
  r.out = {limit_speed(r.chosen.v, state.prevVx), r.chosen.w};
  // The state takes what is sent, not what was chosen, so the next cycle starts from the real
  // output.
  state.prevVx = r.out.v;
  state.prevVa = r.out.w;
  return r;
}

std::string avoid_trace(const CycleResult& r) {
  std::string text;
  // No arc was checked in this case, so the word appears without the line of figures.
  if (r.decision == Decision::Clear) text += "tracking...";
  if (arc_checked(r.decision)) {
    appendf(text, "%f %f %f\n", r.length, r.clearance, r.stopSpeed);
    switch (r.decision) {
      case Decision::Tracking: text += "tracking..."; break;
      case Decision::Slow: appendf(text, "slow...%f ", r.stopSpeed); break;
      case Decision::Avoiding: text += "avoiding..."; break;
      case Decision::Stopping: appendf(text, "avoiding...stopping..%f ", r.stopSpeed); break;
      case Decision::Rotate: text += "avoiding...rotate..."; break;
      default: break;
    }
  }
  // The order is speed in, speed out, turn rate in, turn rate out.
  appendf(text, " %f %f %f %f \n", r.in.v, r.out.v, r.in.w, r.out.w);
  return text;
}

}  // namespace kestrune
