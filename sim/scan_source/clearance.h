// How close the robot's centre came to the world: the ground truth against
// which a deployment's obstacle handling is judged.
#pragma once

#include <cstdint>
#include <vector>

#include "world.h"

namespace sim {

// Distance [m] from the point (px, py) to the wall.
double point_wall_distance(double px, double py, const Segment& wall);

// Distance [m] from the stretch (ax, ay)-(bx, by) to the wall; 0 when the
// stretch crosses or touches it.
double stretch_wall_distance(double ax, double ay, double bx, double by, const Segment& wall);

// The smallest distance from a path of straight stretches to any wall of the
// world, and where along the path it was reached. A path driven through a
// wall between two poses counts as touching it.
class ClosestApproach {
 public:
  void reset() { *this = ClosestApproach(); }
  // The robot's centre moved (or, for the first pose, stands) at (x, y).
  void move_to(const World& world, double x, double y);
  bool known() const { return known_; }
  double distance() const { return distance_; }  // [m]; meaningful when known()
  double x() const { return x_; }
  double y() const { return y_; }

 private:
  bool started_ = false;
  bool known_ = false;  // a pose met a world with at least one wall
  double last_x_ = 0, last_y_ = 0;
  double distance_ = 0, x_ = 0, y_ = 0;
};

// Readings in metres (0 for no echo) as whole millimetres, truncated toward
// zero; a reading that does not fit a 32-bit range or is not a number
// becomes 0, no echo.
std::vector<int32_t> to_millimetres(const std::vector<double>& ranges);

}  // namespace sim
