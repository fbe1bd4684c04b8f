// Fills the point grid from one obstacle list.
#pragma once

#include "Quandrel.hh"

// init_table, add_point for every point in list order, regist_points.
// Returns the smallest squared range x^2 + y^2 over every point of the list
// (those beyond the grid's capacity too); +inf when no point has one.
double rebuild_grid(const RTC::TimedObstacles& obstacles);
