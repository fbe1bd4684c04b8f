#include "motion_command.h"

#include <cmath>

namespace pellandor {

const MotionCode kStopCommand = "1kok";

double yaw_rate_deg(double va) { return va * 180.0 / 3.141592; }

namespace {

// Rows of the moving table, from the hardest right turn to the hardest left
// turn; columns fast backward, slow backward, slow forward, fast forward.
const MotionCode kMoving[5][4] = {
    {"2hok", "2hok", "2dok", "2dok"},  // -90 <= W < -60
    {"4gok", "5gok", "5cok", "4cok"},  // -60 <= W < -20
    {"4bok", "5bok", "5aok", "4aok"},  // -20 <= W <= 20
    {"4iok", "5iok", "5eok", "4eok"},  //  20 <  W <= 60
    {"2jok", "2jok", "2fok", "2fok"},  //  60 <  W <= 90
};

int moving_row(double w) {
  if (w < -60) return 0;
  if (w < -20) return 1;
  if (w <= 20) return 2;
  if (w <= 60) return 3;
  return 4;
}

int speed_column(double vx) {
  if (vx <= -0.2) return 0;
  if (vx < 0) return 1;
  if (vx < 0.2) return 2;
  return 3;
}

MotionCode standing_code(double w) {
  if (w < -60) return "2dok";
  if (w < -30) return "3dok";
  if (w < 0) return "4dok";
  if (w == 0) return "1kok";
  if (w <= 30) return "4fok";
  if (w <= 60) return "3fok";
  return "2fok";
}

}  // namespace

std::optional<MotionCode> motion_code(double vx, double w_deg) {
  // Written so that NaN fails the range test as well.
  if (std::isnan(vx) || !(w_deg >= -90 && w_deg <= 90)) return std::nullopt;
  if (vx == 0) return standing_code(w_deg);
  return kMoving[moving_row(w_deg)][speed_column(vx)];
}

std::optional<MotionCode> motion_command(double vx, double va) { return motion_code(vx, yaw_rate_deg(va)); }

}  // namespace pellandor
