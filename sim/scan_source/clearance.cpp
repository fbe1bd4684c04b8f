#include "clearance.h"

#include <algorithm>
#include <cmath>

namespace sim {

double point_wall_distance(double px, double py, const Segment& w) {
  const double ex = w.x2 - w.x1, ey = w.y2 - w.y1;
  const double length2 = ex * ex + ey * ey;
  double t = 0;
  if (length2 > 0) t = std::clamp(((px - w.x1) * ex + (py - w.y1) * ey) / length2, 0.0, 1.0);
  return std::hypot(px - (w.x1 + t * ex), py - (w.y1 + t * ey));
}

namespace {

// Twice the signed area of (a, b, c): which side of a-b the point c lies on.
double side(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool crosses(double ax, double ay, double bx, double by, const Segment& w) {
  const double d1 = side(w.x1, w.y1, w.x2, w.y2, ax, ay);
  const double d2 = side(w.x1, w.y1, w.x2, w.y2, bx, by);
  const double d3 = side(ax, ay, bx, by, w.x1, w.y1);
  const double d4 = side(ax, ay, bx, by, w.x2, w.y2);
  // Strictly on opposite sides both ways; touching is caught by the
  // endpoint distances, which are then 0.
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

double stretch_wall_distance(double ax, double ay, double bx, double by, const Segment& w) {
  if (crosses(ax, ay, bx, by, w)) return 0.0;
  const Segment stretch{ax, ay, bx, by};
  return std::min({point_wall_distance(ax, ay, w), point_wall_distance(bx, by, w),
                   point_wall_distance(w.x1, w.y1, stretch), point_wall_distance(w.x2, w.y2, stretch)});
}

void ClosestApproach::move_to(const World& world, double x, double y) {
  const double from_x = m_started ? m_last_x : x, from_y = m_started ? m_last_y : y;
  m_started = true;
  m_last_x = x;
  m_last_y = y;
  for (const Segment& wall : world.walls) {
    const double d = stretch_wall_distance(from_x, from_y, x, y, wall);
    if (m_known && !(d < m_distance)) continue;
    m_known = true;
    m_distance = d;
    // Where on the stretch: the end nearer to the wall is close enough for a
    // report, since poses lie millimetres apart.
    const bool end_nearer = point_wall_distance(x, y, wall) <= point_wall_distance(from_x, from_y, wall);
    m_x = end_nearer ? x : from_x;
    m_y = end_nearer ? y : from_y;
  }
}

std::vector<int32_t> to_millimetres(const std::vector<double>& ranges) {
  std::vector<int32_t> mm(ranges.size(), 0);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const double v = ranges[i] * 1000.0;
    if (std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0) mm[i] = static_cast<int32_t>(v);
  }
  return mm;
}

}  // namespace sim
