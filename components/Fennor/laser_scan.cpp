/*
 * Turns a laser scan into points in the robot frame, keeping a reading if its angle, length and
 * computed point pass their checks. The angle starts from the value of start_angle_degrees and
 * advances through the scan. Kept points are packed at the front of the output, so a point's index
 * can differ from its reading's.
 */
#include "laser_scan.h"

#include <cmath>

namespace fennor {

namespace {
constexpr double kPi = 3.141592653589793;
}

double start_angle_degrees(const LaserParams& p) {
  const double first = p.urg_res * p.urg_anglemin;
  const double front = p.urg_res * p.urg_anglefront;
  // With the defaults this is floor(0 - 89.961) = -90.
  return std::floor(first - front);
}

int scan_to_obstacles(const RTC::TimedLongSeq& scan, const LaserParams& p, RTC::TimedObstacles& out) {
  const CORBA::ULong n = scan.data.length();
  const double step = p.urg_res * kPi / 180.0;
  double angle = start_angle_degrees(p) * kPi / 180.0;
  const double cosYaw = std::cos(p.urg_pos_theta);
  const double sinYaw = std::sin(p.urg_pos_theta);

  // Sized for the case that every reading is kept, so count stays in range; the last resize trims
  // it.
  out.obstacles.length(n);
  CORBA::ULong count = 0;
  for (CORBA::ULong i = 0; i < n; ++i) {
    angle = angle + step;  // every reading advances the angle, kept or not
    if (angle < -kWindow || angle > kWindow) continue;
    const CORBA::Long reading = scan.data[i];
    if (reading <= kMinReading) continue;
    const double r = reading * 0.001;
    const double lx = r * std::cos(angle);
    const double ly = r * std::sin(angle);
    const double x = lx * cosYaw - ly * sinYaw + p.urg_pos_x;
    const double y = lx * sinYaw + ly * cosYaw + p.urg_pos_y;
    // A NaN angle makes both window comparisons false, so it gets as far as this check.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    RTC::TimedObstacle& point = out.obstacles[count++];
    point.x = x;
    point.y = y;
    point.r = kPointRadius;
    point.tm.sec = 0;
    point.tm.nsec = 0;
  }
  out.obstacles.length(count);
  return static_cast<int>(count);
}

}  // namespace fennor
