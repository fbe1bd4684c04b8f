/*
 * Builds port messages for tests from plain values. Each builder starts from a value-initialised
 * message, so what it does not set, such as the stamp in most of them, stays zero.
 */
#include "support/messages.h"

namespace support {

Kesh::TimedPose2D pose(double x, double y, double heading, unsigned sec) {
  Kesh::TimedPose2D p{};
  p.tm.sec = sec;
  p.data.position.x = x;
  p.data.position.y = y;
  p.data.heading = heading;
  return p;
}

Kesh::TimedVelocity2D velocity(double vx, double va) {
  Kesh::TimedVelocity2D v{};
  v.data.vx = vx;
  v.data.va = va;
  return v;
}

RTC::TimedObstacles obstacles(const std::vector<std::pair<double, double>>& points, double radius) {
  RTC::TimedObstacles list{};
  // The length must be set before elements are assigned: indexing a CORBA sequence does not grow
  // it.
  list.obstacles.length(static_cast<CORBA::ULong>(points.size()));
  for (CORBA::ULong i = 0; i < points.size(); ++i) {
    list.obstacles[i].x = points[i].first;
    list.obstacles[i].y = points[i].second;
    list.obstacles[i].r = radius;
  }
  // One radius serves all points; an empty input gives an empty list.
  return list;
}

RTC::TimedLongSeq scan(const std::vector<CORBA::Long>& readings) {
  RTC::TimedLongSeq s{};
  s.data.length(static_cast<CORBA::ULong>(readings.size()));
  for (CORBA::ULong i = 0; i < readings.size(); ++i) s.data[i] = readings[i];
  return s;
}

RTC::TimedDoubleSeq doubles(std::initializer_list<double> values, unsigned sec, unsigned nsec) {
  RTC::TimedDoubleSeq s{};
  s.tm.sec = sec;
  s.tm.nsec = nsec;
  // An empty list gives a stamped message with no data.
  s.data.length(static_cast<CORBA::ULong>(values.size()));
  CORBA::ULong i = 0;
  for (double v : values) s.data[i++] = v;
  return s;
}

}  // namespace support
