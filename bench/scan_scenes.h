// Laser scans of simple scenes for the obstacle benchmarks: walls as line
// segments, seen by a range finder with one reading per angular step.
#pragma once

#include <cmath>
#include <vector>

#include "Quandrel.hh"

namespace bench {

struct Wall {
  double x0, y0, x1, y1;
};

// Distance along the ray from (ox, oy) in direction a to the nearest wall,
// or a negative number when the ray meets none.
inline double castRay(const std::vector<Wall>& walls, double ox, double oy, double a) {
  const double dx = std::cos(a), dy = std::sin(a);
  double best = -1;
  for (const Wall& w : walls) {
    const double ex = w.x1 - w.x0, ey = w.y1 - w.y0;
    const double det = ex * dy - ey * dx;
    if (std::fabs(det) < 1e-12) continue;
    const double qx = w.x0 - ox, qy = w.y0 - oy;
    const double t = (ex * qy - ey * qx) / det;  // along the ray
    const double s = (dx * qy - dy * qx) / det;  // along the wall
    if (t > 0 && s >= 0 && s <= 1 && (best < 0 || t < best)) best = t;
  }
  return best;
}

// A closed box [-hx, hx] x [-hy, hy] around the robot.
inline std::vector<Wall> room(double hx, double hy) {
  return {{-hx, -hy, hx, -hy}, {hx, -hy, hx, hy}, {hx, hy, -hx, hy}, {-hx, hy, -hx, -hy}};
}

// The robot at the closed end of a corridor: a wall across the front at
// `front` metres and side walls at +-`half` metres.
inline std::vector<Wall> corridorEnd(double front, double half) {
  return {{front, -half, front, half}, {-3.0, half, front, half}, {-3.0, -half, front, -half}};
}

// A post of `size` metres square straight ahead at `front` metres, in a room.
inline std::vector<Wall> postAhead(double front, double size, double hx, double hy) {
  std::vector<Wall> w = room(hx, hy);
  const double b = front + size, h = size / 2;
  w.push_back({front, -h, front, h});
  w.push_back({front, h, b, h});
  w.push_back({b, h, b, -h});
  w.push_back({b, -h, front, -h});
  return w;
}

// Ranges in millimetres of `readings` readings, reading i at
// firstDeg + i * stepDeg degrees, from a sensor at (sx, sy) facing forward;
// 0 (no echo) beyond maxRange metres.
inline RTC::TimedLongSeq scanOf(const std::vector<Wall>& walls, int readings, double firstDeg, double stepDeg,
                                double sx, double sy, double maxRange = 5.6) {
  RTC::TimedLongSeq scan{};
  scan.data.length(static_cast<CORBA::ULong>(readings));
  for (int i = 0; i < readings; ++i) {
    const double a = (firstDeg + i * stepDeg) * M_PI / 180.0;
    const double r = castRay(walls, sx, sy, a);
    scan.data[static_cast<CORBA::ULong>(i)] = (r > 0 && r <= maxRange) ? static_cast<CORBA::Long>(r * 1000.0) : 0;
  }
  return scan;
}

// Obstacle points straight from the ranges (every echo kept), in the robot
// frame of a sensor at its centre.
inline RTC::TimedObstacles pointsOf(const RTC::TimedLongSeq& scan, double firstDeg, double stepDeg) {
  RTC::TimedObstacles out{};
  std::vector<RTC::TimedObstacle> kept;
  for (CORBA::ULong i = 0; i < scan.data.length(); ++i) {
    if (scan.data[i] <= 50) continue;
    const double a = (firstDeg + i * stepDeg) * M_PI / 180.0;
    const double r = scan.data[i] / 1000.0;
    RTC::TimedObstacle o{};
    o.x = r * std::cos(a);
    o.y = r * std::sin(a);
    o.r = 0.05;
    kept.push_back(o);
  }
  out.obstacles.length(static_cast<CORBA::ULong>(kept.size()));
  for (std::size_t k = 0; k < kept.size(); ++k) out.obstacles[static_cast<CORBA::ULong>(k)] = kept[k];
  return out;
}

}  // namespace bench
