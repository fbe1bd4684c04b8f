/*
 * Turns one velocity command and one obstacle list into the cycle's output. decide refills the
 * shared point grid and takes the first case that fits; just the last branch simulates the arc.
 * limit_output then applies the per-cycle speed limit and stores the result for the next cycle, so
 * it belongs after decide and before cycle_trace, which prints r.out.
 */
#include "obstacle_cascade.h"

#include <cmath>

#include "grid_rebuild.h"
#include "rtc/Properties.h"
#include "speed_rules.h"
#include "traj_check.h"

namespace obstacle {

namespace {

constexpr double kSpinSpeed = 0.05;      // below it a command only turns
constexpr double kSpinDeadband = 0.001;  // below it a turn rate is none

bool arc_checked(Decision d) {
  return d == Decision::Tracking || d == Decision::Slow || d == Decision::Avoiding || d == Decision::Stopping ||
         d == Decision::Rotate;
}

}  // namespace

CycleResult decide(const RTC::TimedObstacles& obstacles, double v, double w, const ArcParams& p) {
  CycleResult r;
  r.in = {v, w};
  // Done before the command is tested, so even an unusable command leaves this cycle's points in
  // the grid.
  const GridFill fill = rebuild_grid(obstacles);
  const double nearest = fill.nearest;
  r.dropped = fill.dropped;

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
    traj_check(v, w, p.body_radius, kArcGrowth, &r.length, &r.clearance);
    r.stopSpeed = stoppable_speed(p.acceleration, r.length, p.space);
    if (r.stopSpeed > v) {
      r.decision = Decision::Tracking;
      r.chosen = {v, w};
    } else {
      // Scaling the turn rate by the same factor keeps the arc that was checked: v 0.5, w 1.0 and
      // a stop speed of 0.25 give 0.25 and 0.5. Spin has already taken v = 0.
      r.decision = Decision::Slow;
      r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
    }
  }
  return r;
}

void limit_output(CycleResult& r, double* prevVx) {
  // Scaling a huge turn rate can overflow: such a command is a stop.
  if (!std::isfinite(r.chosen.v) || !std::isfinite(r.chosen.w)) r.chosen = {0.0, 0.0};
  // The limited speed, not the chosen one, is the next reference: from 0.2, a steady choice of 0.5
  // gives 0.208, then 0.216.
  r.out = {limit_speed(r.chosen.v, *prevVx), r.chosen.w};
  *prevVx = r.out.v;
}

std::string cycle_trace(const CycleResult& r) {
  std::string text;
  if (r.decision == Decision::Clear) text += "tracking...";
  if (arc_checked(r.decision)) {
    text += Skeln::sprintf("%f %f %f\n", r.length, r.clearance, r.stopSpeed);
    switch (r.decision) {
      case Decision::Tracking: text += "tracking..."; break;
      case Decision::Slow: text += Skeln::sprintf("slow...%f ", r.stopSpeed); break;
      case Decision::Avoiding: text += "avoiding..."; break;
      case Decision::Stopping: text += Skeln::sprintf("avoiding...stopping..%f ", r.stopSpeed); break;
      case Decision::Rotate: text += "avoiding...rotate..."; break;
      default: break;
    }
  }
  text += Skeln::sprintf(" %f %f %f %f \n", r.in.v, r.out.v, r.in.w, r.out.w);
  return text;
}

}  // namespace obstacle
