// Per-wheel conversion constants between wheel rotation, encoder counts and
// the controller's velocity unit (one encoder count per 10 ms).
#pragma once

#include <string>

namespace dravone {

struct WheelConversion {
  double countsPerRad = 0;      // encoder counts per radian of wheel rotation
  double radPerSecPerUnit = 0;  // wheel rad/s per controller velocity unit
  double radius = 0;            // m
  double halfTread = 0;         // m
  double encoderConstant = 0;   // factor on the published wheel angle
};

struct DriveGeometry {
  double gearRatio;       // motor turns per wheel turn
  int encoderCount;       // encoder lines; 4 x encoderCount counts per motor turn
  double wheelRadius[2];  // left, right [m]
  double wheelTread;      // m
  double encoderConstant[2];
};

// Empty when the geometry can be converted; otherwise what is wrong with it
// (a zero or non-finite gear ratio, encoder count or wheel radius would
// divide by zero or spread NaN into the angles and commands).
std::string geometry_problem(const DriveGeometry& geometry);

// The left (0) and right (1) conversions; the geometry must have no problem.
void derive_wheel_conversions(const DriveGeometry& geometry, WheelConversion out[2]);

}  // namespace dravone
