// The laser converter on arbitrary scans and sensor parameters: every
// point it makes is finite, carries the point radius, lies no farther
// from the sensor than the longest reading, and their count is returned.
//
// Input: a flags byte, the parameters when flag 1 is set (resolution,
// front and first index, sensor x, y, yaw), then the readings as 32-bit
// millimetres.
#include <cmath>

#include "fuzz_check.h"
#include "laser_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  fennor::LaserParams params;
  if (in.byte() & 1) {
    params.urg_res = in.number();
    params.urg_anglefront = static_cast<int32_t>(in.u32());
    params.urg_anglemin = static_cast<int32_t>(in.u32());
    params.urg_pos_x = in.number();
    params.urg_pos_y = in.number();
    params.urg_pos_theta = in.number();
  }
  RTC::TimedLongSeq scan;
  scan.data.length(static_cast<CORBA::ULong>(in.remaining() / 4));
  double longest = 0;
  for (CORBA::ULong i = 0; i < scan.data.length(); ++i) {
    scan.data[i] = static_cast<CORBA::Long>(in.u32());
    longest = std::fmax(longest, std::fabs(static_cast<double>(scan.data[i])) / 1000.0);
  }
  RTC::TimedObstacles out;
  out.obstacles.length(3);  // whatever was there is replaced
  const int count = fennor::scan_to_obstacles(scan, params, out);
  FUZZ_CHECK(count >= 0 && static_cast<CORBA::ULong>(count) == out.obstacles.length());
  FUZZ_CHECK(out.obstacles.length() <= scan.data.length());
  for (CORBA::ULong i = 0; i < out.obstacles.length(); ++i) {
    const RTC::TimedObstacle& p = out.obstacles[i];
    FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    FUZZ_CHECK(p.r == fennor::kPointRadius);
    const double dx = p.x - params.urg_pos_x, dy = p.y - params.urg_pos_y;
    const double scale = 1 + longest + std::fabs(params.urg_pos_x) + std::fabs(params.urg_pos_y);
    if (std::fabs(params.urg_pos_x) < 1e6 && std::fabs(params.urg_pos_y) < 1e6)
      FUZZ_CHECK(std::sqrt(dx * dx + dy * dy) <= longest + 1e-9 * scale);
  }
  return 0;
}
