// Motion command table: the four-character code that names the coarse class
// of motion the simulated robot is asked for.
#pragma once

#include <optional>

namespace pellandor {

// Four ASCII characters, e.g. "1kok". Always points to a static text.
typedef const char* MotionCode;

// The code written at activation and deactivation, and for commands the
// table does not cover.
extern const MotionCode kStopCommand;

// Yaw rate in degrees per second as the table measures it (divisor 3.141592).
double yaw_rate_deg(double va);

// The table itself: forward speed vx [m/s] and yaw rate W [deg/s]. No code
// for |W| > 90, W NaN or vx NaN.
std::optional<MotionCode> motion_code(double vx, double w_deg);

// The table for a velocity command (vx [m/s], va [rad/s]).
std::optional<MotionCode> motion_command(double vx, double va);

}  // namespace pellandor
