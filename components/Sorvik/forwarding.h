// Copies of the input samples as the monitor forwards them: whole, time
// stamps included, but never with a value that is not finite.
#pragma once

#include "Quandrel.hh"

namespace sorvik {

// The command as received; one with a non-finite vx, vy or va becomes a stop
// (all three 0), its other fields kept.
void forward_velocity(const Kesh::TimedVelocity2D& in, Kesh::TimedVelocity2D& out);

// The list as received, less the points whose x or y is not finite.
void forward_obstacles(const RTC::TimedObstacles& in, RTC::TimedObstacles& out);

}  // namespace sorvik
