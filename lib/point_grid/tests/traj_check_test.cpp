#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <utility>
#include <vector>

#include "nearest.h"
#include "traj_check.h"

namespace {

void build(const std::vector<std::pair<double, double>>& points) {
  init_table();
  for (const auto& p : points) add_point(p.first, p.second);
  regist_points();
}

struct Arc {
  double length;
  double clearance;
};

Arc check(double v, double w, double base = 0.2, double growth = 0.05) {
  Arc a{-1, -1};
  traj_check(v, w, base, growth, &a.length, &a.clearance);
  return a;
}

}  // namespace

TEST(TrajCheck, StandingStillChecksOnlyTheOrigin) {
  build({});
  Arc free = check(0.0, 0.5);
  EXPECT_EQ(free.length, 0.0);
  EXPECT_EQ(free.clearance, 1e50);
  build({{0.21, 0.0}});
  Arc blocked = check(0.0, 0.0, 0.3);
  EXPECT_EQ(blocked.length, 0.0);
  EXPECT_NEAR(blocked.clearance, 0.21, 1e-12);
}

TEST(TrajCheck, AnEmptyGridLeavesSlowArcsFree) {
  build({});
  for (double v : {0.3, 1.0, -1.0}) {
    Arc a = check(v, 0.5);
    EXPECT_NEAR(a.length, 5 * std::fabs(v), 1e-12) << v;
    // Summed step by step, as the settling step is found.
    EXPECT_EQ(arc::settle_step(v, [&](double l) { return l >= a.length; }), arc::kSteps - 1) << v;
    EXPECT_EQ(a.clearance, 1e50) << v;
  }
}

TEST(TrajCheck, LeavingTheSearchableSquareBlocks) {
  build({});
  Arc a = check(2.0, 0.0);
  EXPECT_GE(a.length, 7.2 - 1e-9);
  EXPECT_LE(a.length, 7.4 + 1e-9);
  EXPECT_EQ(a.clearance, 0.0);
}

TEST(TrajCheck, APointAheadBlocksAtEightyCentimetres) {
  build({{1.0, 0.0}});
  Arc a = check(1.0, 0.0);
  EXPECT_NEAR(a.length, 0.8, 1e-9);
  EXPECT_NEAR(a.clearance, 0.2, 1e-9);
  // Backwards the point is behind: the same chords the other way are free.
  Arc back = check(-1.0, 0.0);
  EXPECT_NEAR(back.length, 5.0, 1e-9);
  build({{-1.0, 0.0}});
  back = check(-1.0, 0.0);
  EXPECT_NEAR(back.length, 0.8, 1e-9);
}

TEST(TrajCheck, ABlockOnTheFirstStepGivesOneStepOfPath) {
  build({{0.3, 0.0}});
  Arc a = check(0.5, 0.0, 0.3);
  EXPECT_DOUBLE_EQ(a.length, 0.05);
  EXPECT_NEAR(a.clearance, 0.25, 1e-12);
}

TEST(TrajCheck, HugeAndNonFiniteCommandsEnd) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  build({{1.0, 0.5}});
  Arc fast = check(1e15, 0.0);  // the first step leaves the table
  EXPECT_EQ(fast.length, 1e14);
  EXPECT_EQ(fast.clearance, 0.0);
  Arc spin = check(0.3, 1e15);  // a huge turn rate keeps the robot near the origin
  EXPECT_TRUE(std::isfinite(spin.length));
  EXPECT_LE(spin.length, 1.5 + 1e-12);
  for (auto vw :
       {std::make_pair(nan, 0.0), std::make_pair(0.3, nan), std::make_pair(inf, 0.0), std::make_pair(0.3, -inf)}) {
    Arc a = check(vw.first, vw.second);
    EXPECT_EQ(a.length, 0.0);
    EXPECT_EQ(a.clearance, 0.0);
  }
}

TEST(TrajCheck, SettlingEarlyStopsWhereTheLengthIsEnough) {
  build({{1.0, 0.0}});
  double length = -1, clearance = -1;
  // Asked for 0.5 m: settled before the block at 0.8 m.
  arc::Headings straight(0.0);
  const int halfMetre = arc::settle_step(1.0, [](double l) { return l > 0.5; });
  EXPECT_EQ(halfMetre, 5);  // the sixth step, at 0.6 m
  EXPECT_TRUE(arc::simulate_arc<true>(1.0, straight, 0.2, 0.05, halfMetre, &length, &clearance));
  // Asked for more than the free length: not settled, traj_check's results.
  const int beyond = arc::settle_step(1.0, [](double l) { return l > 0.9; });
  EXPECT_FALSE(arc::simulate_arc<true>(1.0, straight, 0.2, 0.05, beyond, &length, &clearance));
  EXPECT_NEAR(length, 0.8, 1e-9);
  EXPECT_NEAR(clearance, 0.2, 1e-9);
  // Without the clearance, the same length.
  length = -1;
  EXPECT_FALSE(arc::simulate_arc<false>(1.0, straight, 0.2, 0.05, beyond, &length, nullptr));
  EXPECT_NEAR(length, 0.8, 1e-9);
  EXPECT_EQ(arc::settle_step(1.0, [](double l) { return l > 6.0; }), arc::kSteps);
}
