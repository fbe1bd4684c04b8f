// Fills the point grid from one obstacle list.
#pragma once

#include "Quandrel.hh"

struct GridFill {
  // The smallest squared range x^2 + y^2 over every point of the list (those
  // left out of the grid too); +inf when no point has one.
  double nearest;
  // Points left out because the list holds more than the grid does.
  unsigned dropped;
};

// init_table, add_point, regist_points. A list longer than the grid holds
// gives the grid its nearest points (in list order, so the thinning still
// walks the scan in order), never the first ones only: what is left out is
// the farthest, and a point nearer the robot is never lost for a farther one.
GridFill rebuild_grid(const RTC::TimedObstacles& obstacles);
