/*
 * Checks the range finder's geometry and computes its scan by casting one ray per beam from the
 * sensor's place on the robot.
 */
#include "range_scan.h"

#include <cmath>

namespace sim {

namespace {
const double kPi = 3.141592653589793;
}

RTC::Result<> check_scan_geometry(const ScanGeometry& g) {
  if (g.count < 0 || g.count > kMaxScanCount)
    return RTC::Error{"urg_count must be between 0 and " + std::to_string(kMaxScanCount)};
  if (!std::isfinite(g.resolution) || !std::isfinite(g.pos_x) || !std::isfinite(g.pos_y) ||
      !std::isfinite(g.pos_theta) || !std::isfinite(g.max_range) || !(g.max_range > 0))
    return RTC::Error{"the range finder's resolution and pose must be finite and urg_max_range positive"};
  return {};
}

// Degrees from the sensor's axis. With resolution 0.573, anglefront 157 and anglemin 0, start is
// floor(-89.961) = -90, so beam 0 lies at -89.427 and beam 313 at 89.922.
double scan_angle_deg(const ScanGeometry& g, int i) {
  double start = std::floor(g.resolution * g.anglemin - g.resolution * g.anglefront);
  return start + (i + 1) * g.resolution;
}

std::vector<double> simulate_scan(const World& world, const Pose& pose, const ScanGeometry& g) {
  const double c = std::cos(pose.heading), s = std::sin(pose.heading);
  // The mounting offset turns with the robot.
  const double sx = pose.x + c * g.pos_x - s * g.pos_y;
  const double sy = pose.y + s * g.pos_x + c * g.pos_y;
  std::vector<double> ranges(g.count > 0 ? g.count : 0, 0.0);
  for (int i = 0; i < g.count; ++i) {
    double angle = pose.heading + g.pos_theta + scan_angle_deg(g, i) * kPi / 180.0;
    double d = ray_distance(world, sx, sy, angle);
    // A miss or a hit beyond max_range stays 0.0: with a limit of 4.0, a wall at 4.2 reads 0.
    if (d >= 0 && d <= g.max_range) ranges[i] = d;
  }
  return ranges;
}

}  // namespace sim
