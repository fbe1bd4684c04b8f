// The range finder of the simulated robot, in the geometry the laser
// converter reads: reading i lies at start + (i + 1) * resolution degrees,
// start = floor(resolution * anglemin - resolution * anglefront), counter-
// clockwise from the sensor's axis.
#pragma once

#include <vector>

#include "robot_physics.h"
#include "rtc/Result.h"
#include "world.h"

namespace sim {

struct ScanGeometry {
  int count = 314;            // readings per scan
  double resolution = 0.573;  // [deg] between readings
  int anglefront = 157;       // index taken as the sensor's axis for the start angle
  int anglemin = 0;           // index of the first reading, for the start angle
  double pos_x = 0.0906;      // sensor position in the robot frame, forward [m]
  double pos_y = 0.0;         // to the left [m]
  double pos_theta = 0.0;     // sensor yaw in the robot frame [rad]
  double max_range = 4.0;     // [m]; farther walls give no reading
};

// Most readings a scan may have; keeps a mistyped count from eating memory.
constexpr int kMaxScanCount = 100000;

// Fails, saying why, when `geometry` cannot be simulated.
RTC::Result<> check_scan_geometry(const ScanGeometry& geometry);

// Angle of reading i in the sensor frame [deg].
double scan_angle_deg(const ScanGeometry& geometry, int i);

// One scan from the robot at `pose` [m]; 0.0 where no wall lies within
// max_range (the laser converter skips readings of 50 mm or less).
std::vector<double> simulate_scan(const World& world, const Pose& pose, const ScanGeometry& geometry);

}  // namespace sim
