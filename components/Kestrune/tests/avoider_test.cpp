/*
 * Checks the avoider's decisions, outputs, carried state and console text against scenes small
 * enough to work out by hand. Scene tests go through run, which turns coordinate pairs into an
 * obstacle list and passes the caller's state to avoid_cycle, so a second run with the same state
 * continues from the first one's output. The point grid is shared by the whole process, so tests
 * that call the search directly must fill or clear it themselves. The last test compares the
 * pruned search with a plain exhaustive one over random scenes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "avoider.h"
#include "grid_rebuild.h"
#include "nearest.h"
#include "support/messages.h"
#include "traj_check.h"

using kestrune::AvoiderParams;
using kestrune::AvoiderState;
using kestrune::CycleResult;
using kestrune::Decision;

namespace {

RTC::TimedObstacles obstacles(const std::vector<std::pair<double, double>>& points) {
  return support::obstacles(points, 0.05);
}

// A wall across the robot's way at x, from y = -1 to 1, 5 cm apart.
std::vector<std::pair<double, double>> wall(double x) {
  std::vector<std::pair<double, double>> points;
  for (int k = -20; k <= 20; ++k) points.push_back({x, 0.05 * k});
  return points;
}

// The state is both input and result: it supplies the previous output and comes back holding the
// new one. Leaving out params gives the default weights, clearance and braking.
CycleResult run(const std::vector<std::pair<double, double>>& points, double v, double w, AvoiderState& state,
                const AvoiderParams& params = AvoiderParams()) {
  return kestrune::avoid_cycle(obstacles(points), v, w, params, state);
}

// All four values are passed every time; printf ignores arguments beyond the format's conversions,
// so callers with shorter formats fill up with 0.
std::string format(const char* f, double a, double b, double c, double d) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, f, a, b, c, d);
  return buffer;
}

// The search as written plainly: every pair in bounds gets its full arc check.
kestrune::Candidate referenceSearch(double v, double w, const AvoiderParams& p, const AvoiderState& s) {
  kestrune::Candidate best;
  double bestCost = DBL_MAX;
  int speeds = 0;
  // The sums are accumulated by the same repeated additions as in candidate_speeds, so both
  // searches try bit-identical values and the results can be compared with exact equality.
  for (double b = s.prevVx - 0.04; speeds < 4 && b < s.prevVx + 0.04; b += 0.02, ++speeds) {
    int turns = 0;
    for (double d = s.prevVa - 0.6283185307179586; turns < 40 && d < s.prevVa + 0.6283185307179586;
         d += 0.031415926535897934, ++turns) {
      if (!(b <= v && b >= 0.05 && d >= -1.5 && d <= 1.5)) continue;
      double length, clearance;
      traj_check(b, d, p.body_radius, 0.05, &length, &clearance);
      // Braking from speed v takes v^2 / (2a), so this is the highest speed that still stops with
      // the clearance left over. A length within the clearance gives 0, which also keeps the
      // root's argument from going negative.
      double stop = length > p.space ? std::sqrt(2 * p.acceleration * (length - p.space)) : 0.0;
      if (!(stop > b)) continue;
      double cost = p.speed_weight * std::fabs(v - b) + p.turn_weight * std::fabs(w - d);
      // The strict comparison keeps the first of equally cheap pairs, the same tie rule as in
      // search_candidates.
      if (cost < bestCost) {
        bestCost = cost;
        best.found = true;
        best.v = b;
        best.w = d;
      }
    }
  }
  return best;
}

}  // namespace

// The point (0.15, 0.1) lies about 0.18 m away, inside the 0.2 m limit. The stop must be complete
// whatever the last output was, including a reverse one, with no speed step applied.
TEST(Avoider, APointWithinTwentyCentimetresStops) {
  for (double previous : {0.0, 0.3, -0.2}) {
    AvoiderState s{previous, 0.4};
    CycleResult r = run({{0.15, 0.1}, {3.0, 0.0}}, 0.4, 0.2, s);
    EXPECT_EQ(r.decision, Decision::Near);
    EXPECT_EQ(r.out.v, 0.0);
    EXPECT_EQ(r.out.w, 0.0);
    EXPECT_EQ(kestrune::avoid_trace(r), format(" %f %f %f %f \n", 0.4, 0.0, 0.2, 0.0));
  }
}

// The expected speeds show the limit's shape: 0.3 may rise only by 0.008 to 0.308, while a lower
// speed or a forward start from rest is taken at once. Reversing from rest is held to -0.008.
TEST(Avoider, AListWithoutAPointPassesTheCommandRateLimited) {
  // A blinded or empty-sighted laser: nothing is near, so the command is
  // followed, never the last output held.
  struct Case {
    double previous, v, w, outV;
  } cases[] = {
      {0.3, 0.4, 0.2, 0.308},                               // rises by the step at most
      {0.3, 0.1, -0.5, 0.1},                                // falls at once
      {0.0, 0.4, 0.2, 0.4},                                 // from standstill at once
      {0.0, -0.3, 0.1, -0.008}, {0.2, 0.04, 0.0005, 0.04},  // slow commands pass too: nothing to turn away from
  };
  for (const Case& c : cases) {
    // The previous turn rate 0.7 differs from every commanded one, so the check on prevVa below
    // proves that the state was overwritten.
    AvoiderState s{c.previous, 0.7};
    CycleResult r = run({}, c.v, c.w, s);
    EXPECT_EQ(r.decision, Decision::Clear);
    EXPECT_DOUBLE_EQ(r.out.v, c.outV) << c.v;
    EXPECT_EQ(r.out.w, c.w);
    EXPECT_EQ(s.prevVx, r.out.v);
    EXPECT_EQ(s.prevVa, c.w);
    EXPECT_EQ(kestrune::avoid_trace(r), "tracking..." + format(" %f %f %f %f \n", c.v, r.out.v, c.w, c.w));
  }
  // Even with nothing in sight a NaN command is not passed on; it yields a full stop.
  AvoiderState s{0.3, 0.0};
  CycleResult r = run({}, std::numeric_limits<double>::quiet_NaN(), 0.2, s);
  EXPECT_EQ(r.decision, Decision::Unusable);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
}

// The first 1200 readings end near -48 degrees, at about (0.3, -0.33), which a 0.2 m body driving
// straight ahead clears. A free length below 0.2 is therefore possible only if later readings
// count as well.
TEST(Avoider, ADenseScanStillSeesTheWallAhead) {
  // 4000 readings over 240 degrees in a 1.6 m corridor whose end wall is
  // 0.3 m ahead, too near to keep 0.4 m/s: the readings straight ahead come
  // after the 1200th.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 4000; ++i) {
    const double a = (-120.0 + 240.0 * i / 3999) * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    double r = 5.0;
    // Each reading takes the nearer of end wall and side wall. The cosine and sine guards avoid
    // dividing by nearly zero and skip the end wall for rays pointing backwards.
    if (c > 1e-9) r = std::min(r, 0.3 / c);
    if (std::fabs(s) > 1e-9) r = std::min(r, 0.8 / std::fabs(s));
    points.push_back({r * c, r * s});
  }
  AvoiderState s{0.4, 0.0};
  CycleResult r = run(points, 0.4, 0.0, s);
  EXPECT_EQ(r.dropped, 4000u - 1200u);
  EXPECT_NE(r.decision, Decision::Tracking);
  EXPECT_LT(r.length, 0.2);
  EXPECT_LT(r.out.v, 0.4);
}

TEST(Avoider, VerySlowCommandsTurnOnTheSpotUnchecked) {
  AvoiderState s;
  CycleResult r = run({{0.5, 0.0}}, 0.04, 0.0005, s);
  EXPECT_EQ(r.decision, Decision::Spin);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
  r = run({{0.5, 0.0}}, 0.04, 0.3, s);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.3);
  EXPECT_EQ(s.prevVa, 0.3);
}

TEST(Avoider, AReverseCommandAlwaysTracks) {
  AvoiderState s;
  CycleResult r = run(wall(-0.3), -0.3, 0.1, s);  // even with a wall behind
  EXPECT_EQ(r.decision, Decision::Tracking);
  EXPECT_DOUBLE_EQ(r.out.v, -0.008);
  EXPECT_EQ(r.out.w, 0.1);
  EXPECT_EQ(kestrune::avoid_trace(r), format("%f %f %f\n", r.length, r.clearance, r.stopSpeed, 0) + "tracking..." +
                                          format(" %f %f %f %f \n", -0.3, -0.008, 0.1, 0.1));
  // The small step applies when reversing from rest; from a forward speed of 0.2 the full -0.3
  // goes out in one cycle.
  AvoiderState moving{0.2, 0.0};
  EXPECT_EQ(run(wall(-0.3), -0.3, 0.1, moving).out.v, -0.3);
}

TEST(Avoider, AFreeLengthOfFortyCentimetresTracksHalfAMetreAndSlowsPointEight) {
  AvoiderState s;
  CycleResult slow = run({{0.6, 0.0}}, 0.8, 0.4, s);
  EXPECT_NEAR(slow.length, 0.4, 1e-9);
  EXPECT_NEAR(slow.stopSpeed, 0.7071067811865476, 1e-9);
  EXPECT_EQ(slow.decision, Decision::Slow);
  EXPECT_EQ(slow.chosen.v, slow.stopSpeed);
  // Turn rate shrinks in proportion to speed, which keeps the commanded 2 m turning radius and so
  // the path that was checked.
  EXPECT_DOUBLE_EQ(slow.chosen.w, slow.stopSpeed * 0.4 / 0.8);
  EXPECT_EQ(kestrune::avoid_trace(slow), format("%f %f %f\n", slow.length, slow.clearance, slow.stopSpeed, 0) +
                                             format("slow...%f ", slow.stopSpeed, 0, 0, 0) +
                                             format(" %f %f %f %f \n", 0.8, slow.out.v, 0.4, slow.out.w));
  AvoiderState s2;
  // The same free length allows 0.7071 m/s, so a command of 0.5 goes through untouched.
  CycleResult track = run({{0.6, 0.0}}, 0.5, 0.0, s2);
  EXPECT_EQ(track.decision, Decision::Tracking);
  EXPECT_EQ(track.out.v, 0.5);
}

// The wall at 0.25 m is outside the 0.2 m stop limit but leaves less free length than the 0.15 m
// clearance, so the stoppable speed is 0. The search finds no pair, and 0 is not above
// kMinCandidateSpeed, which rules out Stopping and leaves Rotate.
TEST(Avoider, NoFreeCandidateAndNoStoppableSpeedRotatesLeft) {
  AvoiderState s;
  CycleResult r = run(wall(0.25), 0.3, 0.0, s);
  EXPECT_LE(r.length, 0.15);
  EXPECT_EQ(r.stopSpeed, 0.0);
  EXPECT_EQ(r.decision, Decision::Rotate);
  EXPECT_EQ(r.out.v, 0.0);  // limited against the raised 0.05
  EXPECT_EQ(r.out.w, 0.08726646259971647);
  EXPECT_EQ(kestrune::avoid_trace(r), format("%f %f %f\n", r.length, r.clearance, 0.0, 0) + "avoiding...rotate..." +
                                          format(" %f %f %f %f \n", 0.3, 0.0, 0.0, 0.08726646259971647));
}

TEST(Avoider, NoCandidateButAStoppableSpeedStopsSlowly) {
  // Candidates around 1.0 m/s are all faster than the command: none is tried.
  AvoiderState s{1.0, 0.0};
  CycleResult r = run({{0.36, 0.0}}, 0.4, 0.2, s);
  // About 0.16 m of free length gives roughly sqrt(2 * 0.01) = 0.14 m/s. The test needs a value
  // above 0.05, or the result would be Rotate, and below 0.5, or no search would run.
  ASSERT_GT(r.stopSpeed, 0.05);
  ASSERT_LE(r.stopSpeed, 0.4);
  EXPECT_EQ(r.decision, Decision::Stopping);
  EXPECT_EQ(r.out.v, r.stopSpeed);
  EXPECT_DOUBLE_EQ(r.out.w, r.stopSpeed * 0.2 / 0.4);
  EXPECT_EQ(kestrune::avoid_trace(r), format("%f %f %f\n", r.length, r.clearance, r.stopSpeed, 0) +
                                          format("avoiding...stopping..%f ", r.stopSpeed, 0, 0, 0) +
                                          format(" %f %f %f %f \n", 0.4, r.out.v, 0.2, r.out.w));
}

// Around the raised 0.05 the candidates are 0.01, 0.03, 0.05 and 0.07, and the first two fall
// under the minimum. The output is then limited to 0.05 + 0.008 = 0.058, even when 0.07 is chosen.
TEST(Avoider, ASearchFromStandstillTriesOnlyTheSlowestTwoSpeeds) {
  AvoiderState s;  // prevVx 0: raised to 0.05 for the search
  CycleResult r = run({{0.38, 0.0}}, 0.6, 0.0, s);
  ASSERT_EQ(r.decision, Decision::Avoiding);
  EXPECT_TRUE(r.chosen.v == 0.05 || r.chosen.v == 0.07) << r.chosen.v;
  EXPECT_LE(r.out.v, 0.058);
  EXPECT_EQ(s.prevVx, r.out.v);
  EXPECT_EQ(s.prevVa, r.out.w);
  EXPECT_EQ(kestrune::avoid_trace(r), format("%f %f %f\n", r.length, r.clearance, r.stopSpeed, 0) + "avoiding..." +
                                          format(" %f %f %f %f \n", 0.6, r.out.v, 0.0, r.out.w));
}

// The search visits speeds in rising order and, within each, turn rates in rising order. Because
// only a strictly cheaper pair replaces the best, the first feasible pair wins a tie; swapping the
// loops or using <= would break this.
TEST(Avoider, EqualCostsKeepTheLowerSpeedThenTheLowerTurnRate) {
  AvoiderParams free;
  free.speed_weight = 0.0;
  free.turn_weight = 0.0;  // every feasible pair costs 0
  AvoiderState s{0.1, 0.0};
  CycleResult r = run({{0.38, 0.0}}, 0.6, 0.0, s, free);
  ASSERT_EQ(r.decision, Decision::Avoiding);
  double speeds[4], turns[40];
  kestrune::candidate_speeds(0.1, speeds, 4);
  kestrune::candidate_turn_rates(0.0, turns, 40);
  EXPECT_EQ(r.chosen.v, speeds[0]);  // 0.06, the lowest of 0.06 .. 0.12
  EXPECT_EQ(r.chosen.w, turns[0]);

  AvoiderParams turnOnly;
  turnOnly.speed_weight = 0.0;  // speeds tie: the lowest speed of the best turn rate
  AvoiderState s2{0.1, 0.0};
  r = run({{0.38, 0.0}}, 0.6, 1.0, s2, turnOnly);
  ASSERT_EQ(r.decision, Decision::Avoiding);
  EXPECT_EQ(r.chosen.v, speeds[0]);
  EXPECT_EQ(r.chosen.w, turns[39]);  // nearest to the commanded 1.0
}

// The arrays are larger than the nominal counts on purpose: asking for 8 speeds or 48 turn rates
// must still return 4 and 40.
TEST(AvoiderCandidates, TheNominalGridOfFourSpeedsAndFortyTurnRates) {
  double speeds[8], turns[48];
  ASSERT_EQ(kestrune::candidate_speeds(0.05, speeds, 8), 4);
  EXPECT_DOUBLE_EQ(speeds[0], 0.01);
  EXPECT_DOUBLE_EQ(speeds[3], 0.07);
  ASSERT_EQ(kestrune::candidate_turn_rates(0.0, turns, 48), 40);
  EXPECT_DOUBLE_EQ(turns[0], -0.6283185307179586);
  // A tolerance is needed here because 39 additions have each been rounded, whereas the first
  // value is a single subtraction.
  EXPECT_NEAR(turns[39], 0.6283185307179586 - 0.031415926535897934, 1e-12);
}

TEST(AvoiderCandidates, AFifthSpeedOrFortyFirstTurnRateThatRoundingLetsThroughIsNotTried) {
  // From 0.2 the fifth sum, 0.23999999999999996, lies below 0.2 + 0.04.
  double b = 0.2 - 0.04;
  for (int k = 0; k < 4; ++k) b += 0.02;
  ASSERT_LT(b, 0.2 + 0.04);
  double speeds[8];
  EXPECT_EQ(kestrune::candidate_speeds(0.2, speeds, 8), 4);
  // From this turn rate the forty-first sum lies below the bound, inside +-1.5.
  const double prevVa = -1.9320424378513783;
  double d = prevVa - 0.6283185307179586;
  for (int k = 0; k < 40; ++k) d += 0.031415926535897934;
  ASSERT_LT(d, prevVa + 0.6283185307179586);
  // The extra turn rate is about -1.30, so the search's own bounds would accept it; only the count
  // of forty keeps it out.
  ASSERT_GE(d, -1.5);
  double turns[48];
  EXPECT_EQ(kestrune::candidate_turn_rates(prevVa, turns, 48), 40);

  // In a search the speed nearest the command is then 0.22, not 0.24.
  AvoiderParams speedOnly;
  // Without a turn cost the ranking depends on speed alone, so for a command of 0.6 the fastest
  // feasible candidate wins.
  speedOnly.turn_weight = 0.0;
  AvoiderState s{0.2, 0.0};
  CycleResult r = run({{0.38, 0.0}}, 0.6, 0.0, s, speedOnly);
  ASSERT_EQ(r.decision, Decision::Avoiding);
  EXPECT_EQ(r.chosen.v, speeds[3]);
  EXPECT_LT(r.chosen.v, 0.23);
}

TEST(AvoiderCandidates, TheSearchEndsForHugeLastOutputs) {
  double speeds[8], turns[48];
  // 0.02 and pi/100 are below half a unit in the last place of these: the
  // sums never advance, the counts end the loops.
  EXPECT_EQ(kestrune::candidate_speeds(4.5e14, speeds, 8), 4);
  EXPECT_EQ(kestrune::candidate_turn_rates(1e15, turns, 48), 40);
  // An empty table blocks no path, so the failed search below comes from the bounds alone: every
  // candidate speed is near 4.5e14, far above the commanded 0.3, and no pair is counted as tried.
  init_table();
  regist_points();
  AvoiderState s{4.5e14, 1e15};
  EXPECT_FALSE(kestrune::search_candidates(0.3, 0.0, AvoiderParams(), s).found);
  EXPECT_EQ(kestrune::search_candidates(0.3, 0.0, AvoiderParams(), s).tried, 0);
}

// The second cycle searches around whatever turn rate the first one sent, so an extreme command
// could otherwise do its harm one cycle later, when the wall at 0.25 m forces a search.
TEST(Avoider, ACommandWithAHugeTurnRateThenABlockedOneEnds) {
  AvoiderState s;
  CycleResult first = run({{3.0, 3.0}}, 0.3, 1e15, s);
  EXPECT_TRUE(std::isfinite(first.out.v));
  EXPECT_EQ(s.prevVa, first.out.w);
  CycleResult second = run(wall(0.25), 0.3, 0.0, s);
  EXPECT_TRUE(std::isfinite(second.out.v));
  EXPECT_TRUE(std::isfinite(second.out.w));
  EXPECT_EQ(second.decision, Decision::Rotate);
}

// Bad coordinates and bad commands are combined, with one ordinary point at (1.0, 0.6) so that the
// list is not pure junk. The state is checked along with the output because the next cycle's speed
// limit and search start from it.
TEST(Avoider, NonFiniteOrHugeInputNeverReachesTheOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<double, double>> junk = {{1e10, 0.0}, {inf, 0.0},  {nan, 0.0},
                                                 {0.0, nan},  {-inf, inf}, {1.0, 0.6}};
  struct Case {
    double v, w;
  } cases[] = {{nan, 0.0},  {0.3, nan},     {inf, 0.1},     {0.3, -inf}, {0.01, inf},
               {1e15, 0.3}, {1e300, 1e300}, {2.0, 1.5e308}, {0.3, 1e15}};
  for (const Case& c : cases) {
    AvoiderState s{0.3, 0.2};
    CycleResult r = run(junk, c.v, c.w, s);
    EXPECT_TRUE(std::isfinite(r.out.v) && std::isfinite(r.out.w)) << c.v << " " << c.w;
    EXPECT_TRUE(std::isfinite(s.prevVx) && std::isfinite(s.prevVa));
  }
  // The list holds points this time, and a NaN speed still ends in Unusable, just as it does for
  // an empty list.
  AvoiderState s{0.3, 0.2};
  CycleResult r = run(junk, nan, 0.2, s);
  EXPECT_EQ(r.decision, Decision::Unusable);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
}

// With a negative deceleration the stopping formula would take the root of a negative number and
// give NaN. The stoppable speed must be 0 instead, so that even with 3 m of room no candidate
// qualifies and the robot only turns.
TEST(Avoider, NegativeAccelerationStopsRatherThanDrives) {
  AvoiderParams p;
  p.acceleration = -1.0;
  AvoiderState s{0.3, 0.0};
  CycleResult r = run({{3.0, 0.0}}, 0.4, 0.0, s, p);
  EXPECT_EQ(r.stopSpeed, 0.0);
  EXPECT_EQ(r.decision, Decision::Rotate);
  EXPECT_EQ(r.out.v, 0.0);
}

// The pruned search skips pairs that cannot win and ends simulations early; this holds it to the
// exact choice of the full search. The fixed seed makes every run see the same 300 scenes.
TEST(AvoiderSearch, PrunedSearchChoosesWhatTheFullSearchChooses) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int scene = 0; scene < 300; ++scene) {
    std::vector<std::pair<double, double>> points;
    int clusters = 1 + scene % 4;
    for (int c = 0; c < clusters; ++c) {
      double cx = 0.2 + 1.2 * unit(random), cy = -1.0 + 2.0 * unit(random);
      for (int k = 0; k < 20; ++k) points.push_back({cx + 0.3 * unit(random), cy + 0.3 * unit(random)});
    }
    // Both searches read the shared grid, so it is filled once per scene before either runs, and
    // neither may alter it.
    rebuild_grid(obstacles(points));
    AvoiderParams p;
    p.speed_weight = 0.1 + unit(random);
    p.turn_weight = 0.1 + unit(random);
    p.acceleration = scene % 5 == 0 ? 0.3 : 1.0;
    // Starting turn rates reach up to 1.5 either way, so in some scenes part of the candidates
    // falls outside the turn limit and that bound is exercised too.
    AvoiderState s{0.05 + 0.6 * unit(random), -1.5 + 3.0 * unit(random)};
    double v = 0.05 + 0.8 * unit(random), w = -1.0 + 2.0 * unit(random);
    kestrune::Candidate fast = kestrune::search_candidates(v, w, p, s);
    kestrune::Candidate full = referenceSearch(v, w, p, s);
    ASSERT_EQ(fast.found, full.found) << scene;
    if (full.found) {
      ++found;
      EXPECT_EQ(fast.v, full.v) << scene;
      EXPECT_EQ(fast.w, full.w) << scene;
    }
  }
  // These limits guard the test itself: agreement would mean little if nearly all scenes were
  // blocked or if none were.
  EXPECT_GT(found, 30);
  EXPECT_LT(found, 300);
}
