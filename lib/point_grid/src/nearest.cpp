#include "nearest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

GridPoint g_points[kGridMaxPoints];
int g_points_num = 0;
int g_points_table[kGridCells][kGridCells][kGridCellCapacity + 1];

namespace {

// The searches run tens of thousands of times per rebuild. They read a
// packed copy of each cell they look at: its entered points side by side in
// kSplit x kSplit parts of the cell, each part with the box that bounds its
// points, so that a part (or a whole cell) all of whose points are farther
// than what is sought is passed over. A cell is packed when a search first
// looks at it after the table changed; every change to the table starts a
// new generation, which marks all packed copies stale.
constexpr int kSplit = 4;
constexpr int kParts = kSplit * kSplit;
static_assert(kParts <= 32, "the parts of a cell are a 32-bit mask");

struct Box {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  void start(double x, double y) { minX = maxX = x, minY = maxY = y; }
  void grow(double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

struct PackedCell {
  uint64_t generation = 0;  // packed for this generation of the table
  uint32_t parts = 0;       // bit k set: part k holds points
  Box box;
  int begin[kParts + 1] = {};
  Box part[kParts];
};
PackedCell g_packed[kGridCells][kGridCells];
double g_packedX[kGridMaxPoints];
double g_packedY[kGridMaxPoints];
// 64 bits: it never wraps round to a stale copy's generation.
uint64_t g_generation = 1;
uint64_t g_packedGeneration = 0;  // the generation the packed points are of
int g_packedAt = 0;               // packed points of that generation

// Which part of its cell a coordinate falls in. Any answer would be correct
// (the boxes are those of the points themselves); an even split prunes best.
int part_of(double q, int cell) {
  const double low = 0.4 * cell - 8.0;
  const int k = static_cast<int>((q - low) * (kSplit / 0.4));
  return std::max(0, std::min(kSplit - 1, k));
}

void pack_cell(int ix, int iy) {
  const int* cell = g_points_table[ix][iy];
  PackedCell& p = g_packed[ix][iy];
  int partOf[kGridCellCapacity];
  int fill[kParts] = {};
  for (int e = 1; e <= cell[0]; ++e) {
    const GridPoint& q = g_points[cell[e]];
    partOf[e - 1] = part_of(q.x, ix) * kSplit + part_of(q.y, iy);
    ++fill[partOf[e - 1]];
  }
  p.begin[0] = g_packedAt;
  p.parts = 0;
  for (int k = 0; k < kParts; ++k) {
    p.begin[k + 1] = p.begin[k] + fill[k];
    if (fill[k] > 0) p.parts |= 1u << k;
  }
  for (int k = 0; k < kParts; ++k) fill[k] = p.begin[k];
  p.box.start(g_points[cell[1]].x, g_points[cell[1]].y);
  for (int e = 1; e <= cell[0]; ++e) {
    const GridPoint& q = g_points[cell[e]];
    const int k = partOf[e - 1];
    if (fill[k] == p.begin[k]) p.part[k].start(q.x, q.y);
    p.part[k].grow(q.x, q.y);
    p.box.grow(q.x, q.y);
    g_packedX[fill[k]] = q.x;
    g_packedY[fill[k]] = q.y;
    ++fill[k];
  }
  g_packedAt = p.begin[kParts];
  p.generation = g_generation;
}

// The squared distance from (x, y) to a box. Rounding is monotone, so it is
// never more than the squared distance computed for any point in the box:
// a box whose bound is not below a value holds no point below it.
double box_bound(const Box& b, double x, double y) {
  const double dx = x < b.minX ? b.minX - x : (x > b.maxX ? x - b.maxX : 0.0);
  const double dy = y < b.minY ? b.minY - y : (y > b.maxY ? y - b.maxY : 0.0);
  return dx * dx + dy * dy;
}

// The nine cells of a search, packed; false near or outside the table's edge.
bool search_cells(double x, double y, int* ix, int* iy) {
  if (!grid_cell_index(x, ix) || *ix < 1 || *ix > kGridCells - 3) return false;
  if (!grid_cell_index(y, iy) || *iy < 1 || *iy > kGridCells - 3) return false;
  if (g_packedGeneration != g_generation) {
    g_packedGeneration = g_generation;
    g_packedAt = 0;
  }
  for (int cx = *ix - 1; cx <= *ix + 1; ++cx)
    for (int cy = *iy - 1; cy <= *iy + 1; ++cy)
      if (g_points_table[cx][cy][0] > 0 && g_packed[cx][cy].generation != g_generation) pack_cell(cx, cy);
  return true;
}

// The nine cells, the centre first: a point within reach is most likely there.
constexpr int kAround[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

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
  double t = q / kCellSize + kCellOffset;
  // Range-checked before the conversion: NaN fails both tests. Truncation
  // toward zero maps (-1, 0) to cell 0, as the table's layout expects.
  if (!(t > -1.0 && t < static_cast<double>(kGridCells))) return false;
  *index = static_cast<int>(t);
  return true;
}

void init_table() {
  for (int ix = 0; ix < kGridCells; ++ix)
    for (int iy = 0; iy < kGridCells; ++iy) g_points_table[ix][iy][0] = 0;
  g_points_num = 0;
  ++g_generation;
}

void add_point(double x, double y) {
  if (g_points_num >= kGridMaxPoints) return;
  g_points[g_points_num].x = x;
  g_points[g_points_num].y = y;
  ++g_points_num;
}

void add_point_table(int index) {
  if (index < 0 || index >= g_points_num) return;
  int ix, iy;
  if (!grid_cell_index(g_points[index].x, &ix) || !grid_cell_index(g_points[index].y, &iy)) return;
  int* cell = g_points_table[ix][iy];
  if (cell[0] >= kGridCellCapacity) return;
  ++cell[0];
  cell[cell[0]] = index;
  ++g_generation;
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
    if (marks[j] >= 2 || apart(g_points[j], last)) {
      add_point_table(j);
      last = g_points[j];
    }
  }
}

double search_min_dist(double x, double y) {
  int ix, iy;
  if (!search_cells(x, y, &ix, &iy)) return 0.0;
  double best = kNoMinimum;
  for (const auto& around : kAround) {
    if (g_points_table[ix + around[0]][iy + around[1]][0] == 0) continue;
    const PackedCell& c = g_packed[ix + around[0]][iy + around[1]];
    if (!(box_bound(c.box, x, y) < best)) continue;
    for (uint32_t parts = c.parts; parts != 0; parts &= parts - 1) {
      const int k = __builtin_ctz(parts);
      if (!(box_bound(c.part[k], x, y) < best)) continue;
      for (int e = c.begin[k]; e < c.begin[k + 1]; ++e) {
        double dx = g_packedX[e] - x;
        double dy = g_packedY[e] - y;
        double d2 = dx * dx + dy * dy;
        if (d2 < best) best = d2;
      }
    }
  }
  return std::sqrt(best);
}

bool search_within(double x, double y, double reach) {
  // Squares of tiny or huge reaches lose the margins below: the plain search.
  if (!(reach > 1e-100 && reach < 1e100)) return reach > search_min_dist(x, y);
  int ix, iy;
  if (!search_cells(x, y, &ix, &iy)) return true;  // 0.0, and reach > 0
  // A point closer than `sure` is within reach whatever the rounding; a box
  // whose bound is not below `beyond` holds no point within reach.
  const double sure = reach * reach * (1.0 - 1e-12);
  const double beyond = reach * reach * (1.0 + 1e-12);
  double best = kNoMinimum;
  for (const auto& around : kAround) {
    if (g_points_table[ix + around[0]][iy + around[1]][0] == 0) continue;
    const PackedCell& c = g_packed[ix + around[0]][iy + around[1]];
    if (!(box_bound(c.box, x, y) < beyond)) continue;
    for (uint32_t parts = c.parts; parts != 0; parts &= parts - 1) {
      const int k = __builtin_ctz(parts);
      if (!(box_bound(c.part[k], x, y) < beyond)) continue;
      for (int e = c.begin[k]; e < c.begin[k + 1]; ++e) {
        double dx = g_packedX[e] - x;
        double dy = g_packedY[e] - y;
        double d2 = dx * dx + dy * dy;
        if (d2 < sure) return true;
        if (d2 < best) best = d2;
      }
    }
  }
  // Near the bound: decided on the distance, as search_min_dist gives it.
  return reach > std::sqrt(best);
}
