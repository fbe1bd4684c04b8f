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

// The cosine and sine of the heading at each step of an arc of turn rate w,
// the heading summed step by step as the simulation turns. They do not
// depend on the speed, so the arcs of one turn rate at several speeds share
// them; each is worked out once, when an arc first reaches its step.
class Headings {
 public:
  explicit Headings(double w = 0.0) : w_(w) {}
  double turnRate() const { return w_; }
  // Step n's heading (n < kSteps).
  void at(int n, double* cosTheta, double* sinTheta) {
    while (known_ <= n) {
      theta_ = theta_ + kStepTime * w_;
      cos_[known_] = std::cos(theta_);
      sin_[known_] = std::sin(theta_);
      ++known_;
    }
    *cosTheta = cos_[n];
    *sinTheta = sin_[n];
  }

 private:
  double w_;
  double theta_ = 0.0;
  int known_ = 1;
  double cos_[kSteps] = {1.0};
  double sin_[kSteps] = {0.0};
};

// The simulation behind traj_check. `settled(L)` is asked after each move;
// when it answers true the simulation stops there and the result is true.
// Otherwise *length gets traj_check's length and the result is false; with
// kClearance, *clearance gets its clearance too, and without it each check
// only asks whether a point lies within the clearance required there (the
// same answer, found sooner). traj_check itself never settles early.
template <bool kClearance, class Settled>
inline bool simulate_arc(double v, Headings& headings, double base, double growth, Settled&& settled,
                         double* length, double* clearance) {
  const double ds = kStepTime * v;
  double x = 0.0, y = 0.0, path = 0.0, lastCheck = -1.0;
  double cosTheta = 1.0, sinTheta = 0.0;
  double nearest = DBL_MAX;
  for (int n = 0; n < kSteps; ++n) {
    x = x + ds * cosTheta;
    y = y + ds * sinTheta;
    path = path + std::fabs(ds);
    if (settled(path)) return true;
    if (!(lastCheck + kCheckSpacing > path)) {
      bool blocked;
      if (kClearance) {
        double d = search_min_dist(x, y);
        if (d < nearest) nearest = d;
        blocked = base + growth * path > d;
      } else {
        blocked = search_within(x, y, base + growth * path);
      }
      if (blocked) {
        *length = path;
        if (kClearance) *clearance = nearest;
        return false;
      }
      lastCheck = path;
    }
    if (n < kSteps - 1) headings.at(n + 1, &cosTheta, &sinTheta);
  }
  *length = path;
  if (kClearance) *clearance = nearest;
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
