// One drawing cycle of the display on plain images: the trail gains the
// pose's dot, the frame becomes the trail with the pose marker on top.
#pragma once

#include <opencv2/core.hpp>

#include "BasicTypes.hh"

namespace brastel {

// Adds a red dot (radius 1, filled, 4-connected) at the pose to `trail`,
// copies `trail` into `frame` and draws the blue marker there: the heading
// line (thickness 2) and the outline a-e-b-c-d-a (thickness 1).
// Returns false when either image is empty (nothing touched) or when the
// pose cannot be drawn: a non-finite heading or a position that world_to_pixel
// refuses (then frame = trail, without dot or marker).
bool draw_cycle(cv::Mat& trail, cv::Mat& frame, const RTC::Pose2D& pose);

}  // namespace brastel
