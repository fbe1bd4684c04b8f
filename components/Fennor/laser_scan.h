// Conversion of a laser range scan (millimetres, one reading per angular
// step, the angle rising counter-clockwise) into obstacle points in the
// robot frame.
#pragma once

#include "Quandrel.hh"

namespace fennor {

struct LaserParams {
  double urg_res = 0.573;      // angular step between readings [deg]
  int urg_anglefront = 157;    // index taken as the sensor's axis
  int urg_anglemin = 0;        // index of the first reading
  double urg_pos_x = 0.0906;   // sensor position, forward [m]
  double urg_pos_y = 0.0;      // sensor position, to the left [m]
  double urg_pos_theta = 0.0;  // sensor yaw [rad]
};

// Radius every point carries.
constexpr double kPointRadius = 0.05;
// Half-width of the window kept around the sensor's axis: 3 pi / 8 [rad].
constexpr double kWindow = 1.1780972450961724;
// Readings of this length or less are no echo [mm].
constexpr CORBA::Long kMinReading = 50;

// Start angle in whole degrees: floor(res * anglemin - res * anglefront).
double start_angle_degrees(const LaserParams& params);

// Replaces out.obstacles by the points of the kept readings, in scan order,
// and returns their count. Reading i lies at start + (i + 1) * res degrees.
// A reading whose point is not finite (from unusable parameters) is skipped.
int scan_to_obstacles(const RTC::TimedLongSeq& scan, const LaserParams& params, RTC::TimedObstacles& out);

}  // namespace fennor
