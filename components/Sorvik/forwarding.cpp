/*
 * Copies input samples to output samples, turning a command with a non-finite speed into a stop
 * and dropping obstacle points with non-finite coordinates.
 */
#include "forwarding.h"

#include <cmath>

namespace sorvik {

void forward_velocity(const Kesh::TimedVelocity2D& in, Kesh::TimedVelocity2D& out) {
  out = in;
  if (!std::isfinite(in.data.vx) || !std::isfinite(in.data.vy) || !std::isfinite(in.data.va)) {
    out.data.vx = 0.0;
    out.data.vy = 0.0;
    out.data.va = 0.0;
  }
}

void forward_obstacles(const RTC::TimedObstacles& in, RTC::TimedObstacles& out) {
  out.tm = in.tm;
  const CORBA::ULong n = in.obstacles.length();
  // Sized for all points first and cut to those kept afterwards; their order stays the same.
  out.obstacles.length(n);
  CORBA::ULong kept = 0;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const RTC::TimedObstacle& p = in.obstacles[i];
    if (std::isfinite(p.x) && std::isfinite(p.y)) out.obstacles[kept++] = p;
  }
  out.obstacles.length(kept);
}

}  // namespace sorvik
