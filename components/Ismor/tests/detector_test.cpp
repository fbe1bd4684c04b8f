/*
 * Checks the decisions and the speed limit of detect_cycle on small point lists, with no component
 * involved. Each test owns the previous speed and passes its address through run, which builds the
 * scan and takes default parameters unless given others. The call overwrites that speed, so a test
 * that needs a certain start value sets it again. Expected traces are built by format from the
 * same doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "detector.h"
#include "support/messages.h"

using ismor::Decision;
using ismor::DetectorParams;
using ismor::DetectResult;

namespace {

using support::obstacles;

DetectResult run(const std::vector<std::pair<double, double>>& points, double v, double w, double* prev,
                 const DetectorParams& p = DetectorParams()) {
  return ismor::detect_cycle(obstacles(points), v, w, p, prev);
}

// Unused trailing arguments are ignored by snprintf, so one helper serves formats with one to four
// values.
std::string format(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, f, a, b, c, d);
  return buffer;
}

}  // namespace

TEST(Detector, APointWithinTwentyCentimetresStops) {
  // Runs from rest and from 0.3, because a stop must go out as 0 at once, whatever the previous
  // speed. The near point is sqrt(0.01 + 0.01) = 0.141 m away.
  for (double previous : {0.0, 0.3}) {
    double prev = previous;
    DetectResult r = run({{0.1, -0.1}, {2.0, 0.0}}, 0.5, 0.3, &prev);
    EXPECT_EQ(r.decision, Decision::Near);
    EXPECT_EQ(r.out.v, 0.0);
    EXPECT_EQ(r.out.w, 0.0);
    EXPECT_EQ(prev, 0.0);
    EXPECT_EQ(ismor::detect_trace(r), format(" %f %f %f %f \n", 0.5, 0.0, 0.3, 0.0));
  }
}

TEST(Detector, VerySlowCommandsTurnOnTheSpot) {
  double prev = 0.0;
  EXPECT_EQ(run({{2.0, 0.0}}, 0.04, 0.3, &prev).out.w, 0.3);
  DetectResult r = run({{2.0, 0.0}}, 0.04, 0.0005, &prev);
  EXPECT_EQ(r.decision, Decision::Spin);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
}

TEST(Detector, TracksOrSlowsByTheStoppableSpeed) {
  double prev = 0.0;
  DetectResult track = run({{0.6, 0.0}}, 0.5, 0.0, &prev);
  EXPECT_EQ(track.decision, Decision::Tracking);
  EXPECT_EQ(track.out.v, 0.5);
  EXPECT_EQ(ismor::detect_trace(track), format("%f %f %f\n", track.length, track.clearance, track.stopSpeed) +
                                            "tracking..." + format(" %f %f %f %f \n", 0.5, 0.5, 0.0, 0.0));

  // The first run left 0.5 here; kept, it would hold the next output near 0.508 and hide the 0.707
  // expected below.
  prev = 0.0;
  DetectResult slow = run({{0.6, 0.0}}, 0.8, 0.4, &prev);
  EXPECT_NEAR(slow.length, 0.4, 1e-9);
  EXPECT_EQ(slow.decision, Decision::Slow);
  // The numbers fit a free length of 0.4 less 0.15 clearance at 1.0 m/s^2: sqrt(2 * 1.0 * 0.25) =
  // 0.707. The turn shrinks in the same ratio, 0.4 * 0.707 / 0.8 = 0.354, which keeps the radius
  // of the arc.
  EXPECT_NEAR(slow.out.v, 0.707, 1e-3);
  EXPECT_NEAR(slow.out.w, 0.354, 1e-3);
  EXPECT_EQ(ismor::detect_trace(slow), format("%f %f %f\n", slow.length, slow.clearance, slow.stopSpeed) +
                                           format("slow...%f ", slow.stopSpeed) +
                                           format(" %f %f %f %f \n", 0.8, slow.out.v, 0.4, slow.out.w));
}

TEST(Detector, AShortFreeLengthIsAFullStop) {
  std::vector<std::pair<double, double>> wall;
  // The nearest wall point is 0.25 m away, outside the 0.2 m of the near stop, so the standstill
  // has to come from the free length instead.
  for (int k = -20; k <= 20; ++k) wall.push_back({0.25, 0.05 * k});
  double prev = 0.0;
  DetectResult r = run(wall, 0.3, 0.5, &prev);
  EXPECT_LE(r.length, 0.15);
  EXPECT_EQ(r.decision, Decision::Slow);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
  EXPECT_EQ(ismor::detect_trace(r).find(format("%f %f %f\n", r.length, r.clearance, 0.0) + "slow...0.000000 "), 0u);
}

TEST(Detector, ReverseCommandsPassApartFromTheSpeedLimit) {
  double prev = 0.0;
  DetectResult r = run({{-0.4, 0.0}}, -0.3, 0.1, &prev);
  EXPECT_EQ(r.decision, Decision::Tracking);
  EXPECT_DOUBLE_EQ(r.out.v, -0.008);
  EXPECT_EQ(r.out.w, 0.1);
  prev = 0.2;
  EXPECT_EQ(run({{-0.4, 0.0}}, -0.3, 0.1, &prev).out.v, -0.3);
}

TEST(Detector, SpeedLimitAgainstTheLastOutput) {
  double prev = 0.2;
  EXPECT_DOUBLE_EQ(run({{3.0, 3.0}}, 0.3, 0.0, &prev).out.v, 0.208);
  EXPECT_DOUBLE_EQ(prev, 0.208);
  prev = 0.2;
  EXPECT_EQ(run({{0.1, 0.0}}, 0.3, 0.0, &prev).out.v, 0.0);  // a chosen 0 stays 0
  prev = 0.0;
  EXPECT_EQ(run({{3.0, 3.0}}, 0.3, 0.0, &prev).out.v, 0.3);
}

TEST(Detector, NonFiniteHugeOrUnstoppableNeverReachesTheOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<double, double>> junk = {{1e10, 0.0}, {inf, 0.0}, {nan, 1.0}, {-inf, nan}, {1.0, 0.6}};
  // Finite values can fail as well: in the case of 2.0 and 1.5e308 each number is finite, but
  // their product overflows a double.
  struct Case {
    double v, w;
  } cases[] = {{nan, 0.1}, {0.3, inf}, {-inf, 0.0}, {1e15, 0.3}, {0.3, 1e15}, {2.0, 1.5e308}, {0.01, nan}};
  for (const Case& c : cases) {
    double prev = 0.3;
    DetectResult r = run(junk, c.v, c.w, &prev);
    EXPECT_TRUE(std::isfinite(r.out.v) && std::isfinite(r.out.w)) << c.v << " " << c.w;
    EXPECT_TRUE(std::isfinite(prev));
  }
  // A negative deceleration would put a negative number under the root of the stoppable speed; a
  // standstill is expected, not NaN.
  DetectorParams backwards;
  backwards.acceleration = -1.0;
  double prev = 0.3;
  DetectResult r = run({{3.0, 0.0}}, 0.4, 0.2, &prev, backwards);
  EXPECT_EQ(r.stopSpeed, 0.0);
  EXPECT_EQ(r.out.v, 0.0);
  EXPECT_EQ(r.out.w, 0.0);
}
