#include "map_geometry.h"

#include <cmath>

namespace brastel {

namespace {

bool usable_offset(double pixels) { return std::isfinite(pixels) && std::fabs(pixels) <= kMaxPixelOffset; }

// u + offset truncated toward zero, as the marker is specified.
int truncated(int base, double offset) { return static_cast<int>(base + offset); }

}  // namespace

bool world_to_pixel(double x, double y, cv::Point* uv) {
  const double qx = x / kMetresPerPixel;
  const double qy = y / kMetresPerPixel;
  if (!usable_offset(qx) || !usable_offset(qy)) return false;
  // std::round rounds halves away from zero (unlike cvRound's half-even).
  uv->x = kOriginU + static_cast<int>(std::round(qx));
  uv->y = kOriginV - static_cast<int>(std::round(qy));
  return true;
}

Marker marker_at(cv::Point uv, double heading) {
  // With th = heading + pi/2, (sin th, cos th) = (cos heading, -sin heading):
  // the picture's direction of the heading, y pointing down.
  const double th = heading + kHalfPi;
  const double sf = std::sin(th), cf = std::cos(th);
  const double sl = std::sin(th + kQuarterPi), cl = std::cos(th + kQuarterPi);
  const double sr = std::sin(th - kQuarterPi), cr = std::cos(th - kQuarterPi);
  Marker m;
  m.a = cv::Point(truncated(uv.x, 10 * sl), truncated(uv.y, 10 * cl));
  m.b = cv::Point(truncated(uv.x, 10 * sr), truncated(uv.y, 10 * cr));
  m.c = cv::Point(truncated(uv.x, -10 * sl), truncated(uv.y, -10 * cl));
  m.d = cv::Point(truncated(uv.x, -10 * sr), truncated(uv.y, -10 * cr));
  m.e = cv::Point(truncated(uv.x, 15 * sf), truncated(uv.y, 15 * cf));
  return m;
}

}  // namespace brastel
