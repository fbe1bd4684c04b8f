/*
 * Stateless conversions between wheel and body motion; rim_speeds and body_velocity undo each
 * other, up to rounding, for a nonzero halfAxle.
 */
#include "diff_drive.h"

namespace diff_drive {

bool wheel_ids_valid(int leftID, int rightID) {
  return (leftID == 0 || leftID == 1) && (rightID == 0 || rightID == 1) && leftID != rightID;
}

bool holds_wheels(std::size_t length, int leftID, int rightID) {
  return leftID >= 0 && rightID >= 0 && static_cast<std::size_t>(leftID) < length &&
         static_cast<std::size_t>(rightID) < length;
}

WheelPair rim_speeds(double v, double w, double halfAxle) {
  WheelPair rim;
  rim.left = v - halfAxle * w;
  rim.right = v + halfAxle * w;
  return rim;
}

BodyVelocity body_velocity(const WheelPair& rim, double halfAxle) {
  BodyVelocity body;
  body.v = (rim.left + rim.right) * 0.5;
  // The rims differ by 2 * halfAxle * w: 0.9 and 1.1 with halfAxle 0.1 give 1 rad/s.
  body.w = (rim.right - rim.left) * 0.5 / halfAxle;
  return body;
}

}  // namespace diff_drive
