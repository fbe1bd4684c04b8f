// A flat world of straight walls, and the distances a range finder measures
// in it.
#pragma once

#include <string>
#include <vector>

#include "rtc/Result.h"

namespace sim {

struct Segment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // [m]
};

struct World {
  std::vector<Segment> walls;
};

// Reads a world description: items separated by ';' or new lines, each
//   wall X1 Y1 X2 Y2   a wall from (X1, Y1) to (X2, Y2)
//   box  X1 Y1 X2 Y2   the four walls of the axis-aligned box with these
//                      opposite corners (a room, or an obstacle in it)
// in metres. Empty items are allowed; anything else is an error naming the
// item.
RTC::Result<World> parse_world(const std::string& text);

// Distance [m] from (x, y) along the direction `angle` [rad] to the nearest
// wall; a negative value when no wall lies on the ray.
double ray_distance(const World& world, double x, double y, double angle);

}  // namespace sim
