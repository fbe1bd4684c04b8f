// Where a world pose lands on the map picture, and the corners of the pose
// marker drawn there.
//
// World: metres, x to the right, y up. Picture: column u to the right, row
// v downwards, the world origin at pixel (271, 229), 0.0132 m per pixel.
#pragma once

#include <opencv2/core.hpp>

namespace brastel {

constexpr int kOriginU = 271;
constexpr int kOriginV = 229;
constexpr double kMetresPerPixel = 0.0132;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
// Poses farther than this from the origin (about 13 km) are not drawn: their
// pixel coordinates would overflow int arithmetic in the marker and the
// drawing functions, and they are nowhere near the picture anyway.
constexpr double kMaxPixelOffset = 1.0e6;

// The pixel of (x, y): each quotient rounded to the nearest integer, halves
// away from zero. False (uv untouched) for a non-finite or far-off position.
bool world_to_pixel(double x, double y, cv::Point* uv);

// The marker around pixel uv for a heading (radians, counter-clockwise from
// x): corners a..d of a square with half-diagonal 10 px and the tip e 15 px
// ahead, each coordinate truncated toward zero.
struct Marker {
  cv::Point a;  // front-left
  cv::Point b;  // front-right
  cv::Point c;  // back-right
  cv::Point d;  // back-left
  cv::Point e;  // tip
};
Marker marker_at(cv::Point uv, double heading);

}  // namespace brastel
