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
  explicit Headings(double w = 0.0) : m_w(w) {}
  double turnRate() const { return m_w; }
  // Step n's heading (n < kSteps).
  void at(int n, double* cosTheta, double* sinTheta) {
    while (m_known <= n) {
      m_theta = m_theta + kStepTime * m_w;
      m_cos[m_known] = std::cos(m_theta);
      m_sin[m_known] = std::sin(m_theta);
      ++m_known;
    }
    *cosTheta = m_cos[n];
    *sinTheta = m_sin[n];
  }

 private:
  double m_w;
  double m_theta = 0.0;
  int m_known = 1;
  double m_cos[kSteps] = {1.0};
  double m_sin[kSteps] = {0.0};
};

// The first check of an arc is made after a step straight ahead, so every
// arc of one speed makes it at the same place with the same clearance: its
// answer, once known, serves them all.
struct FirstCheck {
  bool known = false;
  bool blocked = false;
};

// The simulation behind traj_check. It stops after the move of step
// `settleStep` (kSteps: never) and answers true. Otherwise *length gets
// traj_check's length and the result is false; with kClearance, *clearance
// gets its clearance too, and without it each check only asks whether a
// point lies within the clearance required there (the same answer, found
// sooner), the first check's answer taken from `first` once known.
// traj_check itself never settles early.
template <bool kClearance>
inline bool simulate_arc(double v, Headings& headings, double base, double growth, int settleStep, double* length,
                         double* clearance, FirstCheck* first = nullptr) {
  const double ds = kStepTime * v;
  double x = 0.0, y = 0.0, path = 0.0, lastCheck = -1.0;
  double cosTheta = 1.0, sinTheta = 0.0;
  double nearest = DBL_MAX;
  for (int n = 0; n < kSteps; ++n) {
    x = x + ds * cosTheta;
    y = y + ds * sinTheta;
    path = path + std::fabs(ds);
    if (n == settleStep) return true;
    if (!(lastCheck + kCheckSpacing > path)) {
      bool blocked;
      if (kClearance) {
        double d = search_min_dist(x, y);
        if (d < nearest) nearest = d;
        blocked = base + growth * path > d;
      } else if (n == 0 && first != nullptr) {
        if (!first->known) {
          first->blocked = search_within(x, y, base + growth * path);
          first->known = true;
        }
        blocked = first->blocked;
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

// The first step after whose move the path length driven at speed v, summed
// as the simulation sums it, satisfies `enough`; kSteps when none does. The
// path does not depend on the turn rate, so every arc of one speed settles
// at the same step.
template <class Enough>
inline int settle_step(double v, Enough&& enough) {
  const double step = std::fabs(kStepTime * v);
  double path = 0.0;
  for (int n = 0; n < kSteps; ++n) {
    path = path + step;
    if (enough(path)) return n;
  }
  return kSteps;
}

}  // namespace arc
