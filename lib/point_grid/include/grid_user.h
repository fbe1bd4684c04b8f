// What a component that uses the process's one point grid shares with the
// other user: the claim on the grid, the bound on the clearance it may ask
// of the arc check, and the notice when a scan holds more than the grid.
#pragma once

#include <string>

#include "nearest.h"
#include "rtc/Logger.h"

inline bool claim_grid_for(const void* owner, const std::string& name, const RTC::Logger& log) {
  if (claim_grid(owner, name)) return true;
  log.error("the obstacle point grid of this process is in use by %s; run %s in a process of its own",
            grid_holder().c_str(), name.c_str());
  return false;
}

// The arc check asks for body_radius plus 0.05 m per metre of path, and the
// grid finds the nearest point exactly only within 0.4 m (beyond, it sees
// one side of the path and not the other). The first metre of path decides
// every command slower than sqrt(2 acceleration (1 m - space)), 1.3 m/s with
// the defaults, so the clearance asked over it must stay within 0.4 m.
constexpr double kMaxBodyRadius = 0.35;

inline bool body_radius_usable(double body_radius, const RTC::Logger& log) {
  if (body_radius >= 0.0 && body_radius <= kMaxBodyRadius) return true;
  log.error(
      "body_radius %g m is refused: give 0 to %g m. The arc check asks for body_radius plus 0.05 m per "
      "metre of path, and the obstacle grid finds the nearest point exactly only within 0.4 m; beyond it, "
      "obstacles on one side of the path go unseen",
      body_radius, kMaxBodyRadius);
  return false;
}

// Says once (until *told is cleared, at activation) that a scan held more
// points than the grid.
inline void tell_dropped_points(unsigned dropped, unsigned listed, bool* told, const RTC::Logger& log) {
  if (dropped == 0 || *told) return;
  *told = true;
  log.warn(
      "an obstacle list of %u points is more than the point grid holds (%d): the %u farthest are left out "
      "of the arc checks (said once per activation)",
      listed, kGridMaxPoints, dropped);
}
