/*
 * Builds the controller's set-up records from the arguments and fixed values alone; the velocity
 * limit is first converted to controller units and reduced to 16 bits.
 */
#include "controller_records.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace dravone {

uint16_t low16_of_truncated(double value) {
  // Also covers a zero radPerSecPerUnit, where the division gives infinity or NaN.
  if (!std::isfinite(value)) return 0;
  // fmod of an integral double is exact whatever its size, so this is the
  // low 16 bits without an out-of-range conversion.
  double low = std::fmod(std::trunc(value), 65536.0);
  // fmod keeps the dividend's sign: -1.0 becomes 65535.0, its two's complement pattern, so the
  // cast stays in range.
  if (low < 0) low += 65536.0;
  return static_cast<uint16_t>(low);
}

svm_param_t make_param_record(const MotorGains& g, double velocityLimit, double radPerSecPerUnit) {
  svm_param_t p{};
  p.p_gain = static_cast<uint16_t>(g.p);
  p.d_gain = static_cast<uint16_t>(g.d);
  p.i_gain = static_cast<uint16_t>(g.i);
  p.vp_gain = static_cast<uint16_t>(g.vp);
  p.vd_gain = static_cast<uint16_t>(g.vd);
  p.vi_gain = static_cast<uint16_t>(g.vi);
  p.veloc_limit = low16_of_truncated(velocityLimit / radPerSecPerUnit);
  p.accel_limit = kControllerAccelLimit;
  return p;
}

void make_config_records(svm_config_t out[2]) {
  // Index 0 is the left motor; encoder and drive signs flip together, so measured and commanded
  // motion agree.
  static const int8_t direction[2] = {-1, 1};
  for (int i = 0; i < 2; ++i) {
    out[i] = svm_config_t{};
    out[i].version = 0;
    out[i].lower_limit = std::numeric_limits<int32_t>::min();
    out[i].upper_limit = std::numeric_limits<int32_t>::max();
    out[i].enc_dir = direction[i];
    out[i].drive_dir = direction[i];
    out[i].calib_offset = 0;
  }
}

}  // namespace dravone
