/*
 * Checks a drive geometry and derives the constants for each wheel from it. geometry_problem has
 * to come first, because derive_wheel_conversions divides without checking. Values are handled as
 * double throughout.
 */
#include "wheel_conversion.h"

#include <cmath>
#include <cstdio>

namespace dravone {

namespace {
constexpr double kTwoPi = 6.283185307179586;

std::string not_usable(const char* name, double value) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %f: it must be a non-zero finite number", name, value);
  return text;
}
}  // namespace

// Reports the first problem found. Negative values pass, since they only reverse a sign.
std::string geometry_problem(const DriveGeometry& g) {
  if (g.gearRatio == 0.0 || !std::isfinite(g.gearRatio)) return not_usable("GearRatio", g.gearRatio);
  if (g.encoderCount == 0) return not_usable("EncoderCount", g.encoderCount);
  static const char* const radiusNames[2] = {"WheelRadiusLeft", "WheelRadiusRight"};
  for (int i = 0; i < 2; ++i)
    if (g.wheelRadius[i] == 0.0 || !std::isfinite(g.wheelRadius[i]))
      return not_usable(radiusNames[i], g.wheelRadius[i]);
  return std::string();
}

void derive_wheel_conversions(const DriveGeometry& g, WheelConversion out[2]) {
  // In double: 4 x EncoderCount must not overflow an int.
  const double counts = 4.0 * static_cast<double>(g.encoderCount);
  for (int i = 0; i < 2; ++i) {
    out[i].countsPerRad = g.gearRatio * (counts / kTwoPi);
    // With 2000 lines, 8000 x 0.01 = 80 counts per motor turn, so one unit is 2 pi / (66.22 x 80)
    // = 0.00118604 rad/s.
    out[i].radPerSecPerUnit = kTwoPi / (g.gearRatio * (counts * 0.01));
    out[i].radius = g.wheelRadius[i];
    out[i].halfTread = g.wheelTread * 0.5;
    out[i].encoderConstant = g.encoderConstant[i];
  }
}

}  // namespace dravone
