#include "grid_rebuild.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "nearest.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A range that is not a number sorts last: such a point has no cell anyway.
double rank_of(double x, double y) {
  const double r2 = x * x + y * y;
  return std::isnan(r2) ? kInf : r2;
}

// Squared range below which every point fits, and how many points at
// exactly that range still fit (the earliest in list order).
struct Cut {
  double below;
  CORBA::ULong atCut;
};

Cut nearest_cut(const RTC::TimedObstacles& obstacles) {
  // Kept between cycles: it grows to the longest scan seen and then no
  // cycle allocates.
  static std::vector<double> ranks;
  const CORBA::ULong n = obstacles.obstacles.length();
  const RTC::TimedObstacle* points = obstacles.obstacles.get_buffer();
  ranks.resize(n);
  for (CORBA::ULong i = 0; i < n; ++i) ranks[i] = rank_of(points[i].x, points[i].y);
  const auto kth = ranks.begin() + (kGridMaxPoints - 1);
  std::nth_element(ranks.begin(), kth, ranks.end());
  const double cut = *kth;
  CORBA::ULong below = 0;
  for (auto it = ranks.begin(); it != kth; ++it)
    if (*it < cut) ++below;
  return {cut, static_cast<CORBA::ULong>(kGridMaxPoints) - below};
}

}  // namespace

GridFill rebuild_grid(const RTC::TimedObstacles& obstacles) {
  init_table();
  GridFill fill{kInf, 0};
  const CORBA::ULong n = obstacles.obstacles.length();
  const RTC::TimedObstacle* points = obstacles.obstacles.get_buffer();
  const bool tooMany = n > static_cast<CORBA::ULong>(kGridMaxPoints);
  const Cut cut = tooMany ? nearest_cut(obstacles) : Cut{kInf, n};
  CORBA::ULong atCutLeft = cut.atCut;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const double x = points[i].x;
    const double y = points[i].y;
    const double r2 = x * x + y * y;
    if (r2 < fill.nearest) fill.nearest = r2;
    if (tooMany) {
      const double rank = rank_of(x, y);
      if (rank > cut.below || (rank == cut.below && atCutLeft == 0)) {
        ++fill.dropped;
        continue;
      }
      if (rank == cut.below) --atCutLeft;
    }
    add_point(x, y);
  }
  regist_points();
  return fill;
}
