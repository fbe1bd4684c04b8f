// The avoider's decision as it was written before its searches were made
// fast: the plain nine-cell search, one sine and cosine per step, every
// candidate tried in loop order. Kept to check that the fast forms decide
// exactly as this one does.
#pragma once

#include <cfloat>
#include <cmath>

#include "avoider.h"
#include "grid_rebuild.h"
#include "nearest.h"
#include "speed_rules.h"

namespace reference {

// A position whose nine cells are not all within the searchable part of the table answers 0, as
// does one that is not finite. Any positive required clearance is then larger, so the arc counts
// as blocked there.
inline double search_min_dist(double x, double y) {
  int ix, iy;
  if (!grid_cell_index(x, &ix) || ix < 1 || ix > kGridCells - 3) return 0.0;
  if (!grid_cell_index(y, &iy) || iy < 1 || iy > kGridCells - 3) return 0.0;
  // With no entry in the nine cells the root of this start value, 1e50, is returned, the distance
  // that stands for nothing seen.
  double best = 1e100;
  for (int cx = ix - 1; cx <= ix + 1; ++cx) {
    for (int cy = iy - 1; cy <= iy + 1; ++cy) {
      // Element 0 holds the number of entries, so the point indices start at element 1.
      const int* cell = g_points_table[cx][cy];
      for (int e = 1; e <= cell[0]; ++e) {
        const GridPoint& p = g_points[cell[e]];
        double dx = p.x - x;
        double dy = p.y - y;
        double d2 = dx * dx + dy * dy;
        if (d2 < best) best = d2;
      }
    }
  }
  return std::sqrt(best);
}

// With v = 1, w = 0, base 0.2, growth 0.05 and a point at (1, 0), the check at path 0.7 needs
// 0.235 and finds 0.3; at 0.8 it needs 0.24 and finds 0.2, so length is 0.8 and clearance 0.2.
inline void traj_check(double v, double w, double base, double growth, double* length, double* clearance) {
  if (!std::isfinite(v) || !std::isfinite(w)) {
    *length = 0.0;
    *clearance = 0.0;
    return;
  }
  const double ds = 0.1 * v;
  // Starting lastCheck at -1 forces a check after the first step, even at speed 0, where the path
  // never grows and no second check follows.
  double x = 0.0, y = 0.0, theta = 0.0, path = 0.0, lastCheck = -1.0;
  double nearest = DBL_MAX;
  for (int n = 0; n < 50; ++n) {
    x = x + ds * std::cos(theta);
    y = y + ds * std::sin(theta);
    path = path + std::fabs(ds);
    if (!(lastCheck + 0.1 > path)) {
      double d = reference::search_min_dist(x, y);
      if (d < nearest) nearest = d;
      if (base + growth * path > d) {
        *length = path;
        *clearance = nearest;
        return;
      }
      lastCheck = path;
    }
    if (n < 49) theta = theta + 0.1 * w;
  }
  *length = path;
  *clearance = nearest;
}

inline kestrune::Candidate search_candidates(double v, double w, const kestrune::AvoiderParams& p,
                                             const kestrune::AvoiderState& s) {
  kestrune::Candidate best;
  double bestCost = DBL_MAX;
  int speeds = 0;
  // Tries the last speed at -0.04, -0.02, 0 and +0.02. The count of 4 keeps rounding from letting
  // in a fifth.
  for (double b = s.prevVx - 0.04; speeds < 4 && b < s.prevVx + 0.04; b += 0.02, ++speeds) {
    int turns = 0;
    // The count also ends the loop when prevVa is so large that adding the step no longer changes
    // d.
    for (double d = s.prevVa - 0.6283185307179586; turns < 40 && d < s.prevVa + 0.6283185307179586;
         d += 0.031415926535897934, ++turns) {
      if (!(b <= v && b >= 0.05 && d >= -1.5 && d <= 1.5)) continue;
      ++best.tried;
      double length, clearance;
      reference::traj_check(b, d, p.body_radius, 0.05, &length, &clearance);
      double stop = stoppable_speed(p.acceleration, length, p.space);
      // A candidate must be able to stop within its free length; a stop speed equal to b is not
      // enough.
      if (!(stop > b)) continue;
      double cost = p.speed_weight * std::fabs(v - b) + p.turn_weight * std::fabs(w - d);
      // Strictly less, so among equal costs the first in loop order wins. A faster search must
      // keep this tie rule to decide the same.
      if (cost < bestCost) {
        bestCost = cost;
        best.found = true;
        best.v = b;
        best.w = d;
      }
    }
  }
  return best;
}

inline kestrune::CycleResult avoid_cycle(const RTC::TimedObstacles& obstacles, double v, double w,
                                         const kestrune::AvoiderParams& p, kestrune::AvoiderState& state) {
  using kestrune::Decision;
  kestrune::CycleResult r;
  r.in = {v, w};
  // The grid is filled before the command is judged, so dropped is reported for an unusable
  // command too.
  const GridFill fill = rebuild_grid(obstacles);
  r.dropped = fill.dropped;
  if (!std::isfinite(v) || !std::isfinite(w)) {
    r.decision = Decision::Unusable;
    r.chosen = {0.0, 0.0};
  } else if (obstacles.obstacles.length() == 0) {
    r.decision = Decision::Clear;
    r.chosen = {v, w};
  } else if (fill.nearest < kNearSquared) {
    r.decision = Decision::Near;
    r.chosen = {0.0, 0.0};
  } else if (std::fabs(v) < 0.05) {
    r.decision = Decision::Spin;
    r.chosen = {0.0, std::fabs(w) < 0.001 ? 0.0 : w};
  } else {
    reference::traj_check(v, w, p.body_radius, 0.05, &r.length, &r.clearance);
    r.stopSpeed = stoppable_speed(p.acceleration, r.length, p.space);
    if (r.stopSpeed > v) {
      r.decision = Decision::Tracking;
      r.chosen = {v, w};
    } else if (r.stopSpeed > 0.5) {
      r.decision = Decision::Slow;
      // Speed and turn rate shrink by the same factor, which keeps the curve: v = 1, w = 0.5 and a
      // stop speed of 0.6 give w = 0.3.
      r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
    } else {
      // From a standstill the window would end below 0.02 and no candidate could reach the
      // required 0.05. Raised to 0.05, it reaches about 0.07. The raised value also serves
      // limit_speed below.
      if (state.prevVx < 0.05) state.prevVx = 0.05;
      kestrune::Candidate c = reference::search_candidates(v, w, p, state);
      if (c.found) {
        r.decision = Decision::Avoiding;
        r.chosen = {c.v, c.w};
      } else if (r.stopSpeed > 0.05) {
        r.decision = Decision::Stopping;
        r.chosen = {r.stopSpeed, r.stopSpeed * w / v};
      } else {
        r.decision = Decision::Rotate;
        r.chosen = {0.0, kestrune::kRotateRate};
      }
    }
  }
  // Keeps a value that is not finite out of the stored state, around which the next cycle builds
  // its search window.
  if (!std::isfinite(r.chosen.v) || !std::isfinite(r.chosen.w)) r.chosen = {0.0, 0.0};
  r.out = {limit_speed(r.chosen.v, state.prevVx), r.chosen.w};
  state.prevVx = r.out.v;
  state.prevVa = r.out.w;
  return r;
}

}  // namespace reference
