// Message builders for tests: the port data types filled from plain values.
// Fields not given are zero.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "Quandrel.hh"

namespace support {

Kesh::TimedPose2D pose(double x, double y, double heading, unsigned sec = 0);

// A body velocity command (vy zero).
Kesh::TimedVelocity2D velocity(double vx, double va);

// Obstacle points (x, y) in the robot frame, each of the given radius.
RTC::TimedObstacles obstacles(const std::vector<std::pair<double, double>>& points, double radius = 0);

// Laser ranges, one per step.
RTC::TimedLongSeq scan(const std::vector<CORBA::Long>& readings);

// A sequence of doubles (wheel angles, torques) with its time stamp.
RTC::TimedDoubleSeq doubles(std::initializer_list<double> values, unsigned sec = 0, unsigned nsec = 0);

}  // namespace support
