/*
 * Decides how a velocity command is changed by nearby obstacles and formats a trace of that
 * decision. detect_cycle rebuilds the point grid, picks one of five decisions in a fixed order,
 * and limits the chosen speed against the previous output. detect_trace later works from the
 * returned result alone.
 */
#include "detector.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "grid_rebuild.h"
#include "speed_rules.h"
#include "traj_check.h"

namespace ismor {

namespace {

constexpr double kSpinSpeed = 0.05;
constexpr double kSpinDeadband = 0.001;
constexpr double kGrowth = 0.05;

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    size_t at = out.size();
    // The extra character is for the terminator and is trimmed after writing.
    out.resize(at + static_cast<size_t>(size) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(size) + 1, format, again);
    out.resize(at + static_cast<size_t>(size));
  }
  va_end(again);
}

}  // namespace

DetectResult detect_cycle(const RTC::TimedObstacles& obstacles, double v, double w, const DetectorParams& p,
                          double* prevVx) {
  DetectResult r;
  r.in = {v, w};
  // This comes before traj_check, which is not handed the points.
  const GridFill fill = rebuild_grid(obstacles);
  const double nearest = fill.nearest;
  r.dropped = fill.dropped;

  // Tested first because NaN makes the later comparisons false and would end in the last branch.
  if (!std::isfinite(v) || !std::isfinite(w)) {
    r.decision = Decision::Unusable;
    r.chosen = {0.0, 0.0};
  } else if (nearest < kNearSquared) {
    r.decision = Decision::Near;
    r.chosen = {0.0, 0.0};
  } else if (std::fabs(v) < kSpinSpeed) {
    r.decision = Decision::Spin;
    // For example, v = 0.03 with w = 0.5 becomes a turn on the spot at 0.5, while w = 0.0005
    // becomes 0.
    r.chosen = {0.0, std::fabs(w) < kSpinDeadband ? 0.0 : w};
  } else {
    traj_check(v, w, p.body_radius, kGrowth, &r.length, &r.clearance);
    r.stopSpeed = stoppable_speed(p.acceleration, r.length, p.space);
    if (r.stopSpeed > v) {
      r.decision = Decision::Tracking;
      r.chosen = {v, w};
    } else {
      r.decision = Decision::Slow;
      // Scaling both by the same factor keeps the path's curvature: v = 0.5, w = 1.0 and a stop
      // speed of 0.2 give 0.2 and 0.4.
      r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
    }
  }
  // Scaling a huge turn rate can overflow: such a command is a stop.
  if (!std::isfinite(r.chosen.v) || !std::isfinite(r.chosen.w)) r.chosen = {0.0, 0.0};

  // Stops pass through the limit too, and the turn rate is not rescaled when the speed is limited.
  r.out = {limit_speed(r.chosen.v, *prevVx), r.chosen.w};
  *prevVx = r.out.v;
  return r;
}

std::string detect_trace(const DetectResult& r) {
  std::string text;
  // The other decisions never compute these path values, so they are left out.
  if (r.decision == Decision::Tracking || r.decision == Decision::Slow) {
    appendf(text, "%f %f %f\n", r.length, r.clearance, r.stopSpeed);
    if (r.decision == Decision::Tracking) {
      text += "tracking...";
    } else {
      appendf(text, "slow...%f ", r.stopSpeed);
    }
  }
  appendf(text, " %f %f %f %f \n", r.in.v, r.out.v, r.in.w, r.out.w);
  return text;
}

}  // namespace ismor
