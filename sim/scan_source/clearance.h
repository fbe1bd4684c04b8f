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
  bool known() const { return m_known; }
  double distance() const { return m_distance; }  // [m]; meaningful when known()
  double x() const { return m_x; }
  double y() const { return m_y; }

 private:
  bool m_started = false;
  bool m_known = false;  // a pose met a world with at least one wall
  double m_last_x = 0, m_last_y = 0;
  double m_distance = 0, m_x = 0, m_y = 0;
};

// Readings in metres (0 for no echo) as whole millimetres, truncated toward
// zero; a reading that does not fit a 32-bit range or is not a number
// becomes 0, no echo.
std::vector<int32_t> to_millimetres(const std::vector<double>& ranges);

}  // namespace sim
