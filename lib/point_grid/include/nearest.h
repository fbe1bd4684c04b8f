// Obstacle point grid: the points of one scan, thinned and sorted into
// square cells of 0.4 m, so that the distance from a point near the robot
// to the nearest kept obstacle point is found from the 3 x 3 cells around it.
//
// The tables are process-global and fixed in size. One component per
// process may use them; it claims them with claim_grid (see below).
#pragma once

#include <string>

struct GridPoint {
  double x;
  double y;
};

constexpr int kGridMaxPoints = 1200;
constexpr int kGridCells = 40;
constexpr int kGridCellCapacity = 50;

extern GridPoint g_points[kGridMaxPoints];
extern int g_points_num;
// [ix][iy][0] is the count of entries, [ix][iy][1..count] index g_points.
extern int g_points_table[kGridCells][kGridCells][kGridCellCapacity + 1];

// Empties the cell table and the point list.
void init_table();
// Appends a point; the 1201st and later are dropped.
void add_point(double x, double y);
// Enters point `index` into its cell, unless it has no cell or the cell is full.
void add_point_table(int index);
// Thins the added points and enters the kept ones into their cells.
void regist_points();
// Distance from (x, y) to the nearest entered point of the 3 x 3 cells around
// it; 0.0 near or outside the table's edge, 1e50 when the cells are empty.
double search_min_dist(double x, double y);
// reach > search_min_dist(x, y), found without the whole search when it can
// be: a point surely within reach answers at once, and a cell whose points
// all lie surely beyond reach is not looked into.
bool search_within(double x, double y, double reach);

// Cell index of a coordinate, trunc(q / 0.4 + 20): true with *index in 0..39,
// false when the coordinate has no cell (NaN, infinite or far away included).
bool grid_cell_index(double q, int* index);

// The grid has one user per process. A component claims it when it is
// initialised and releases it when it goes; a second claim fails while the
// first holds. `owner` identifies the holder, `name` is kept for messages.
bool claim_grid(const void* owner, const std::string& name);
// Releases the grid if `owner` holds it; otherwise does nothing.
void release_grid(const void* owner);
// Name of the current holder, empty when the grid is free.
std::string grid_holder();
