// The controller's parameter and configuration records as the driver sends
// them at set-up.
#pragma once

#include "svm.h"

namespace dravone {

struct MotorGains {
  int p, i, d;     // position loop
  int vp, vi, vd;  // velocity loop
};

// The acceleration limit sent to the controller.
constexpr uint16_t kControllerAccelLimit = 65000;

// Gains as their low 16 bits; veloc_limit from the wheel velocity limit
// [rad/s] in controller units, truncated toward zero, as its low 16 bits.
svm_param_t make_param_record(const MotorGains& gains, double velocityLimit, double radPerSecPerUnit);

// Low 16 bits of `value` truncated toward zero; 0 for a value that is not
// finite.
uint16_t low16_of_truncated(double value);

// Left motor reversed (it is mounted mirrored), right motor forward; the
// whole 32-bit position range, no calibration offset.
void make_config_records(svm_config_t out[2]);

}  // namespace dravone
