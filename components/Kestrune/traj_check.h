// Arc clearance check: how far the robot can drive along the arc of a
// command held for five seconds before its clearance circle meets an
// obstacle point of the grid.
#pragma once

#include <cfloat>
#include <cmath>

#include "nearest.h"

// Free path length and the smallest obstacle distance seen along the way.
// A non-finite command is treated as blocked where it stands: length 0 and
// clearance 0.
void traj_check(double v, double w, double base, double growth, double* length, double* clearance);

namespace arc {

constexpr int kSteps = 50;
constexpr double kStepTime = 0.1;
constexpr double kCheckSpacing = 0.1;

// The simulation behind traj_check. `settled(L)` is asked after each move;
// when it answers true the simulation stops there and the result is true.
// Otherwise *length and *clearance get traj_check's results and the result
// is false. traj_check itself never settles early.
template <class Settled>
inline bool simulate_arc(double v, double w, double base, double growth, Settled&& settled, double* length,
                         double* clearance) {
  const double ds = kStepTime * v;
  double x = 0.0, y = 0.0, theta = 0.0, path = 0.0, lastCheck = -1.0;
  double cosTheta = 1.0, sinTheta = 0.0;
  double nearest = DBL_MAX;
  for (int n = 0; n < kSteps; ++n) {
    x = x + ds * cosTheta;
    y = y + ds * sinTheta;
    path = path + std::fabs(ds);
    if (settled(path)) return true;
    if (!(lastCheck + kCheckSpacing > path)) {
      double d = search_min_dist(x, y);
      if (d < nearest) nearest = d;
      if (base + growth * path > d) {
        *length = path;
        *clearance = nearest;
        return false;
      }
      lastCheck = path;
    }
    if (n < kSteps - 1) {
      theta = theta + kStepTime * w;
      cosTheta = std::cos(theta);
      sinTheta = std::sin(theta);
    }
  }
  *length = path;
  *clearance = nearest;
  return false;
}

// The whole path length of the arc of speed v: fifty steps of |0.1 v|,
// summed as the simulation sums them.
inline double full_path_length(double v) {
  const double step = std::fabs(kStepTime * v);
  double path = 0.0;
  for (int n = 0; n < kSteps; ++n) path = path + step;
  return path;
}

}  // namespace arc
