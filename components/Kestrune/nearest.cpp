/*
 * Finds the distance to the nearest obstacle point by reading nine 0.4 m cells, which hold indices
 * into g_points, instead of the whole list. The calls build on each other: init_table, add_point,
 * regist_points, then search_min_dist. Points reach the table only through regist_points, which
 * thins dense stretches but keeps gap edges and local range minima.
 */
#include "nearest.h"

#include <cmath>
#include <cstring>

GridPoint g_points[kGridMaxPoints];
int g_points_num = 0;
int g_points_table[kGridCells][kGridCells][kGridCellCapacity + 1];

namespace {

constexpr double kCellSize = 0.4;
constexpr double kCellOffset = 20.0;
// 0.2 m squared, as the double product gives it.
constexpr double kApartSquared = 0.04000000000000001;
constexpr double kNoMinimum = 1e100;

bool apart(const GridPoint& a, const GridPoint& b) {
  double dx = a.x - b.x;
  double dy = a.y - b.y;
  return dx * dx + dy * dy > kApartSquared;
}

double squared_range(const GridPoint& p) { return p.x * p.x + p.y * p.y; }

}  // namespace

bool grid_cell_index(double q, int* index) {
  // For q = 1.0 this gives 22.5, so cell 22.
  double t = q / kCellSize + kCellOffset;
  // Range-checked before the conversion: NaN fails both tests. Truncation
  // toward zero maps (-1, 0) to cell 0, as the table's layout expects.
  if (!(t > -1.0 && t < static_cast<double>(kGridCells))) return false;
  *index = static_cast<int>(t);
  return true;
}

// Zeroing the counts is enough, since entries beyond a cell's count are never read.
void init_table() {
  for (int ix = 0; ix < kGridCells; ++ix)
    for (int iy = 0; iy < kGridCells; ++iy) g_points_table[ix][iy][0] = 0;
  g_points_num = 0;
}

void add_point(double x, double y) {
  if (g_points_num >= kGridMaxPoints) return;
  g_points[g_points_num].x = x;
  g_points[g_points_num].y = y;
  ++g_points_num;
}

// Slot 0 of a cell is its count and the indices start at slot 1. A point off the table or in a
// full cell is left out.
void add_point_table(int index) {
  if (index < 0 || index >= g_points_num) return;
  int ix, iy;
  if (!grid_cell_index(g_points[index].x, &ix) || !grid_cell_index(g_points[index].y, &iy)) return;
  int* cell = g_points_table[ix][iy];
  if (cell[0] >= kGridCellCapacity) return;
  ++cell[0];
  cell[cell[0]] = index;
}

void regist_points() {
  const int n = g_points_num;
  unsigned char marks[kGridMaxPoints];
  std::memset(marks, 0, sizeof marks);
  int m = 0;
  if (n >= 2) {
    // Forward: gap edges, and the running minimum of each stretch of ten.
    double best = kNoMinimum;
    for (int i = 1; i < n; ++i) {
      double r2 = squared_range(g_points[i]);
      if (best > r2) {
        best = r2;
        m = i;
      }
      if (apart(g_points[i - 1], g_points[i])) {
        marks[i - 1] = 2;
        marks[i] = 2;
        best = kNoMinimum;
      }
      // The minimum at m has held for ten further points. One such mark from each direction adds
      // up to 2, the value a gap edge gets at once.
      if (m == i - 10) {
        ++marks[i - 10];
        best = kNoMinimum;
      }
    }
    // Backward: the same minimum from the other side; of equal ranges the
    // lower index wins.
    best = kNoMinimum;
    for (int i = n - 2; i >= 0; --i) {
      double r2 = squared_range(g_points[i]);
      if (best >= r2) {
        best = r2;
        m = i;
      }
      if (m == i + 10) {
        ++marks[i + 10];
        best = kNoMinimum;
      }
    }
  }
  GridPoint last{0.0, 0.0};
  for (int j = 0; j < n; ++j) {
    // Unmarked points are kept only when more than 0.2 m from the last kept one, which starts as
    // the origin.
    if (marks[j] >= 2 || apart(g_points[j], last)) {
      add_point_table(j);
      last = g_points[j];
    }
  }
}

double search_min_dist(double x, double y) {
  int ix, iy;
  // The margin keeps the 3 x 3 block inside the table; a query outside it reports 0, as if
  // touching an obstacle.
  if (!grid_cell_index(x, &ix) || ix < 1 || ix > kGridCells - 3) return 0.0;
  if (!grid_cell_index(y, &iy) || iy < 1 || iy > kGridCells - 3) return 0.0;
  double best = kNoMinimum;
  for (int cx = ix - 1; cx <= ix + 1; ++cx) {
    for (int cy = iy - 1; cy <= iy + 1; ++cy) {
      const int* cell = g_points_table[cx][cy];
      for (int e = 1; e <= cell[0]; ++e) {
        const GridPoint& p = g_points[cell[e]];
        double dx = p.x - x;
        double dy = p.y - y;
        double d2 = dx * dx + dy * dy;
        if (d2 < best) best = d2;
      }
    }
  }
  // Exact only up to 0.4 m, because farther points may lie outside the block; an empty block gives
  // 1e50.
  return std::sqrt(best);
}
