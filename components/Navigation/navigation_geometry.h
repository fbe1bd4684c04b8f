// Plane geometry of the waypoint sequencing: heading difference, position
// along a waypoint's heading and distance.
#pragma once

namespace navigation {

// |a - b| wrapped into [0, pi]. Ends for every input: a difference of more
// than a few dozen turns is reduced in one exact step before the turn-by-turn
// wrap, and a non-finite difference (an infinite heading) has no direction
// and gives NaN, which passes no tolerance test.
double angle_diff(double a, double b);

// Signed distance of the robot (x, y) along the heading th past the line
// through the waypoint (px, py) square to th: negative before it, positive
// past it.
double over_line(double x, double y, double px, double py, double th);

double distance(double x1, double y1, double x2, double y2);

}  // namespace navigation
