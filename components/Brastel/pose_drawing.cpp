/*
 * Draws one pose on two images: its dot goes into the lasting trail, and its marker goes onto a
 * fresh copy of that trail.
 */
#include "pose_drawing.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "map_geometry.h"

namespace brastel {

namespace {

// Colours in the images' channel order: blue, green, red.
const cv::Scalar kTrailColour(0, 0, 255, 0);
const cv::Scalar kMarkerColour(255, 0, 0, 0);
// Line type 0 is the 8-connected line of the drawing functions.
constexpr int kMarkerLineType = 0;

}  // namespace

bool draw_cycle(cv::Mat& trail, cv::Mat& frame, const RTC::Pose2D& pose) {
  if (trail.empty() || frame.empty()) return false;
  cv::Point uv;
  const bool drawable = std::isfinite(pose.heading) && world_to_pixel(pose.position.x, pose.position.y, &uv);
  if (drawable) cv::circle(trail, uv, 1, kTrailColour, cv::FILLED, cv::LINE_4, 0);
  // Copying after the dot and before the marker keeps markers out of the trail; for an undrawable
  // pose it also wipes the previous marker.
  trail.copyTo(frame);
  if (!drawable) return false;
  // Pose (1.0, -0.5, 0) gives uv (347, 267), tip e (362, 267) and front corners a (354, 259) and b
  // (354, 274).
  const Marker m = marker_at(uv, pose.heading);
  cv::line(frame, uv, m.e, kMarkerColour, 2, kMarkerLineType, 0);
  cv::line(frame, m.a, m.e, kMarkerColour, 1, kMarkerLineType, 0);
  cv::line(frame, m.e, m.b, kMarkerColour, 1, kMarkerLineType, 0);
  cv::line(frame, m.b, m.c, kMarkerColour, 1, kMarkerLineType, 0);
  cv::line(frame, m.c, m.d, kMarkerColour, 1, kMarkerLineType, 0);
  cv::line(frame, m.d, m.a, kMarkerColour, 1, kMarkerLineType, 0);
  return true;
}

}  // namespace brastel
