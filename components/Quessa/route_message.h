// The route as the navigator receives it: a Kesh::TimedPath2DSeq.
#pragma once

#include "Quandrel.hh"
#include "planner.h"

// Elements 0 to n-1 from the route's n nodes, start node first: element 0
// with heading 0, each later one with the direction of the leg arriving at
// it; id i, velocity (1, 0, 0), error 0. Prints n, n-1, ..., 2, one a line.
// The message's sequences get length n.
void path2pathseq(const TD_path* route, Kesh::TimedPath2DSeq& message);

// Appends the exact goal pose as the last element, with id n, velocity
// (0, 0, 0) (the robot ends at rest there) and error 0.
void append_goal_pose(Kesh::TimedPath2DSeq& message, const RTC::Pose2D& goal);

// A route of one element at the robot's pose: the navigator turns to that
// heading and stops. Sent when a goal cannot be planned.
void make_stop_route(Kesh::TimedPath2DSeq& message, const RTC::Pose2D& robot);
