/*
 * Screens out non-finite commands, then simulates the arc with settle step kSteps, which the loop
 * never reaches.
 */
#include "traj_check.h"

void traj_check(double v, double w, double base, double growth, double* length, double* clearance) {
  if (!std::isfinite(v) || !std::isfinite(w)) {
    *length = 0.0;
    *clearance = 0.0;
    return;
  }
  arc::Headings headings(w);
  arc::simulate_arc<true>(v, headings, base, growth, arc::kSteps, length, clearance);
}
