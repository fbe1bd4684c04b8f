#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "grid_rebuild.h"
#include "nearest.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Indices entered into the cell table, in rising order.
std::vector<int> entered() {
  std::vector<int> out;
  for (int ix = 0; ix < kGridCells; ++ix)
    for (int iy = 0; iy < kGridCells; ++iy)
      for (int e = 1; e <= g_points_table[ix][iy][0]; ++e) out.push_back(g_points_table[ix][iy][e]);
  std::sort(out.begin(), out.end());
  return out;
}

void build(const std::vector<std::pair<double, double>>& points) {
  init_table();
  for (const auto& p : points) add_point(p.first, p.second);
  regist_points();
}

class Grid : public ::testing::Test {
 protected:
  void SetUp() override { init_table(); }
};

}  // namespace

TEST(GridCell, IndexIsCheckedInFloatingPointBeforeConversion) {
  struct Case {
    double q;
    bool has;
    int index;
  } cases[] = {
      {0.0, true, 20},   {0.39, true, 20}, {0.41, true, 21},  {-0.1, true, 19}, {7.8, true, 39},  {-8.3, true, 0},
      {-7.7, true, 0},   {8.5, false, 0},  {-9.0, false, 0},  {8.01, false, 0}, {1e10, false, 0}, {-1e10, false, 0},
      {1e300, false, 0}, {kInf, false, 0}, {-kInf, false, 0}, {kNaN, false, 0},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(grid_cell_index(c.q, &index), c.has) << c.q;
    if (c.has) {
      EXPECT_EQ(index, c.index) << c.q;
    }
  }
}

TEST_F(Grid, EmptyGridAnswersTheNoEntryDistance) {
  regist_points();
  EXPECT_EQ(search_min_dist(0.0, 0.0), 1e50);
  EXPECT_EQ(search_min_dist(-7.5, 7.1), 1e50);
}

TEST_F(Grid, ASinglePointIsKeptOnlyBeyondTwentyCentimetresFromTheOrigin) {
  build({{0.1, 0.1}});
  EXPECT_TRUE(entered().empty());
  build({{0.25, 0.0}});
  EXPECT_EQ(entered(), std::vector<int>{0});
  EXPECT_EQ(search_min_dist(0.25, 0.0), 0.0);
}

TEST_F(Grid, TwoPointsThirtyCentimetresApartAreBothGapEdges) {
  // The first lies within 0.2 m of the origin, so only the gap keeps it.
  build({{0.1, 0.0}, {0.4, 0.0}});
  EXPECT_EQ(entered(), (std::vector<int>{0, 1}));
  EXPECT_EQ(search_min_dist(0.1, 0.0), 0.0);
}

TEST_F(Grid, AWallKeepsSpacedPointsAndItsNearestPoint) {
  // 41 points 0.05 m apart along x = 2; the middle one is the nearest.
  std::vector<std::pair<double, double>> wall;
  for (int k = -20; k <= 20; ++k) wall.push_back({2.0, 0.05 * k});
  build(wall);
  std::vector<int> kept = entered();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), 0);
  EXPECT_NE(std::find(kept.begin(), kept.end(), 20), kept.end());
  EXPECT_GE(kept.size(), 8u);
  EXPECT_LE(kept.size(), 11u);
  // Every kept point but the confirmed nearest one lies more than 0.2 m
  // from the point kept before it.
  for (size_t i = 1; i < kept.size(); ++i) {
    if (kept[i] == 20) continue;
    double dy = g_points[kept[i]].y - g_points[kept[i - 1]].y;
    EXPECT_GT(dy * dy, 0.04) << kept[i];
  }
}

TEST_F(Grid, OnlyTheFirst1200PointsAreHeld) {
  init_table();
  for (int i = 0; i < 1300; ++i) add_point(1.0 + 0.001 * i, 0.0);
  EXPECT_EQ(g_points_num, 1200);
  EXPECT_DOUBLE_EQ(g_points[1199].x, 1.0 + 0.001 * 1199);
}

RTC::TimedObstacles listOf(const std::vector<std::pair<double, double>>& points) {
  RTC::TimedObstacles list;
  list.obstacles.length(static_cast<CORBA::ULong>(points.size()));
  for (CORBA::ULong i = 0; i < points.size(); ++i) {
    list.obstacles[i].x = points[i].first;
    list.obstacles[i].y = points[i].second;
  }
  return list;
}

TEST_F(Grid, AListLongerThanTheGridKeepsItsNearestPointsInListOrder) {
  // A dense scan: far walls first, the wall straight ahead at the end of
  // the list, beyond the 1200th point. Junk sorts last.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 2000; ++i) points.push_back({4.0, -5.0 + 0.005 * i});
  points.push_back({kNaN, 0.0});
  points.push_back({kInf, 1.0});
  for (int i = 0; i < 600; ++i) points.push_back({0.6, -0.6 + 0.002 * i});
  const GridFill fill = rebuild_grid(listOf(points));
  EXPECT_EQ(fill.dropped, points.size() - kGridMaxPoints);
  EXPECT_DOUBLE_EQ(fill.nearest, 0.6 * 0.6 + 0.0);
  ASSERT_EQ(g_points_num, kGridMaxPoints);
  // Every point of the near wall, then the 600 far ones nearest the robot,
  // all in list order.
  int nearWall = 0;
  for (int i = 0; i < g_points_num; ++i) {
    if (g_points[i].x == 0.6) ++nearWall;
    if (i > 0 && g_points[i].x == g_points[i - 1].x) {
      EXPECT_GT(g_points[i].y, g_points[i - 1].y) << i;
    }
    if (g_points[i].x == 4.0) {
      EXPECT_LE(std::fabs(g_points[i].y), 1.5 + 1e-9) << i;
    }
  }
  EXPECT_EQ(nearWall, 600);
  EXPECT_LT(search_min_dist(0.5, 0.0), 0.2);
  EXPECT_LT(search_min_dist(0.5, -0.3), 0.2);

  // Points at the same range as the last one that fits: the earliest go in.
  points.assign(1300, {1.0, 0.0});
  EXPECT_EQ(rebuild_grid(listOf(points)).dropped, 100u);
  EXPECT_EQ(g_points_num, kGridMaxPoints);
  // Within the grid's size nothing is left out and the order is the list's.
  points.assign(kGridMaxPoints, {2.0, 0.0});
  points[0] = {3.0, 0.0};
  EXPECT_EQ(rebuild_grid(listOf(points)).dropped, 0u);
  EXPECT_EQ(g_points[0].x, 3.0);
}

TEST_F(Grid, CellsAtTheTableEdge) {
  build({{7.8, 0.0}, {8.5, 0.3}, {-9.0, 0.6}});
  EXPECT_EQ(g_points_table[39][20][0], 1);  // 7.8 has a cell ...
  EXPECT_EQ(entered(), std::vector<int>{0});
  EXPECT_EQ(search_min_dist(7.1, 0.0), 1e50);  // ... that no search reaches
}

TEST_F(Grid, SearchAnswersZeroNearOrOutsideTheEdge) {
  build({{3.3, 0.0}});
  EXPECT_EQ(search_min_dist(7.5, 0.0), 0.0);
  EXPECT_EQ(search_min_dist(0.0, -7.8), 0.0);
  EXPECT_EQ(search_min_dist(-7.61, 0.0), 0.0);
  EXPECT_EQ(search_min_dist(kNaN, 0.0), 0.0);
  EXPECT_EQ(search_min_dist(0.0, kInf), 0.0);
  EXPECT_EQ(search_min_dist(1e10, 1e10), 0.0);
  EXPECT_NEAR(search_min_dist(3.0, 0.0), 0.3, 1e-12);
  // Farther than the nine cells: no entry seen.
  EXPECT_EQ(search_min_dist(1.0, 0.0), 1e50);
}

TEST_F(Grid, ACellHoldsAtMostFiftyEntries) {
  // Alternating corners of cell (23, 23), 0.54 m apart: every point is a gap edge.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 51; ++i) points.push_back(i % 2 == 0 ? std::make_pair(1.21, 1.21) : std::make_pair(1.59, 1.59));
  build(points);
  EXPECT_EQ(g_points_table[23][23][0], 50);
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(entered(), expected);
}

TEST_F(Grid, FarAndNonFinitePointsAreNeverEnteredAndThinningGoesOn) {
  build({{1e10, 0.0}, {kInf, 0.0}, {1.0, 0.0}, {kNaN, 0.0}, {0.0, kNaN}, {-kInf, kInf}, {1e10, -1e10}, {1.0, 1.0}});
  EXPECT_EQ(entered(), (std::vector<int>{2, 7}));
  EXPECT_NEAR(search_min_dist(1.0, 0.3), 0.3, 1e-12);
}

TEST(GridClaim, OneHolderAtATime) {
  int a = 0, b = 0;
  ASSERT_TRUE(claim_grid(&a, "first"));
  EXPECT_TRUE(claim_grid(&a, "first"));  // the holder may claim again
  EXPECT_FALSE(claim_grid(&b, "second"));
  EXPECT_EQ(grid_holder(), "first");
  release_grid(&b);  // not the holder: no effect
  EXPECT_EQ(grid_holder(), "first");
  release_grid(&a);
  EXPECT_EQ(grid_holder(), "");
  EXPECT_TRUE(claim_grid(&b, "second"));
  release_grid(&b);
}
