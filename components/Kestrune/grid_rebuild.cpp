/*
 * Empties the point grid, loads one obstacle list into it in order, and tracks the smallest
 * squared range along the way.
 */
#include "grid_rebuild.h"

#include <limits>

#include "nearest.h"

double rebuild_grid(const RTC::TimedObstacles& obstacles) {
  init_table();
  double nearest = std::numeric_limits<double>::infinity();
  const CORBA::ULong n = obstacles.obstacles.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    const double x = obstacles.obstacles[i].x;
    const double y = obstacles.obstacles[i].y;
    add_point(x, y);
    const double r2 = x * x + y * y;
    // A NaN range fails this test and leaves the minimum alone.
    if (r2 < nearest) nearest = r2;
  }
  regist_points();
  return nearest;
}
