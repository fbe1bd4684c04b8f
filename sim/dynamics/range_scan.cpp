/*
 * Casts one ray per reading from the sensor's place in the world: the pose rotates and shifts the
 * sensor offset, and scan_angle_deg gives each ray's direction.
 */
#include "range_scan.h"

#include <cmath>

namespace sim {

namespace {
const double kPi = 3.141592653589793;
}

// With the default geometry floor(-89.961) is -90, so reading 0 lies at -89.427.
double scan_angle_deg(const ScanGeometry& g, int i) {
  double start = std::floor(g.resolution * g.anglemin - g.resolution * g.anglefront);
  return start + (i + 1) * g.resolution;
}

std::vector<double> simulate_scan(const World& world, const Pose& pose, const ScanGeometry& g) {
  const double c = std::cos(pose.heading), s = std::sin(pose.heading);
  const double sx = pose.x + c * g.pos_x - s * g.pos_y;
  const double sy = pose.y + s * g.pos_x + c * g.pos_y;
  std::vector<double> ranges(g.count > 0 ? g.count : 0, 0.0);
  for (int i = 0; i < g.count; ++i) {
    double angle = pose.heading + g.pos_theta + scan_angle_deg(g, i) * kPi / 180.0;
    double d = ray_distance(world, sx, sy, angle);
    // A miss comes back negative and keeps 0.0, just as a too distant wall does.
    if (d >= 0 && d <= g.max_range) ranges[i] = d;
  }
  return ranges;
}

}  // namespace sim
