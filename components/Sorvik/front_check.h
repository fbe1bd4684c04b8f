// Which of three sectors just ahead of the robot hold an obstacle point.
#pragma once

#include "Quandrel.hh"

// Sets hits[0] (right-front, -45 to -15 degrees), hits[1] (front, -15 to 15)
// and hits[2] (left-front, 15 to 45) to 1 when a point of the list closer
// than 0.8 m lies in the sector, else 0. Angles are taken with 3.14 as the
// half-turn. Points with a coordinate that is not a number are skipped.
void checkFront(RTC::TimedObstacles obstacles, int* hits);
