// The fast searches against the plain ones they replace (reference_avoider.h):
// on random scenes of the shapes a laser gives (walls, boxes, combs, fences,
// scattered readings, in angle order), every cycle decides bit for bit as
// before, and the grid searches answer exactly as the nine-cell search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "avoider.h"
#include "grid_rebuild.h"
#include "nearest.h"
#include "reference_avoider.h"
#include "traj_check.h"

namespace {

// Comparing the bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with
// the same bits count as equal.
uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// All draws come from one seeded generator, so a scene depends on every draw made before it.
// Adding, removing or reordering a draw changes the scenes that follow, and the counts the tests
// ask for with them.
class Scenes {
 public:
  explicit Scenes(unsigned seed) : m_random(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(m_random); }
  int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(m_random); }

  // Ranges of a 240-degree scan [m], one per reading, 0 for no echo.
  std::vector<double> ranges(int kind, int readings) {
    std::vector<double> r(static_cast<std::size_t>(readings), 0.0);
    switch (kind % 4) {
      // With a period of 2, readings 0 and 1 are near, 2 and 3 far, 4 and 5 near again.
      case 0: {  // comb: near and far in turn
        const double near = uniform(0.22, 1.0), far = near + uniform(0.1, 2.0);
        const int period = integer(1, 4);
        for (int i = 0; i < readings; ++i) r[static_cast<std::size_t>(i)] = (i / period) % 2 ? far : near;
        break;
      }
      case 1: {  // a wall ahead with slats (a fence), or a plain one
        const double ahead = uniform(0.25, 2.0);
        const int slat = integer(1, 6), gap = integer(0, 8);
        for (int i = 0; i < readings; ++i) {
          const double a = angle(i, readings);
          // With slat 2 and gap 3, readings 0 and 1 of each five hit a slat and the other three
          // pass through. A gap of 0 makes every reading a post, which is the plain wall. A slat
          // of at least 1 keeps the divisor above zero.
          const bool post = i % (slat + gap) < slat;
          // Dividing by the cosine puts the posts on the straight line x = ahead: at 60 degrees a
          // wall 1 m ahead is read at 2 m. The 0.1 bound keeps the division away from the sides,
          // where the cosine reaches zero.
          r[static_cast<std::size_t>(i)] = std::cos(a) > 0.1 && post ? ahead / std::cos(a) : uniform(2.0, 4.0);
        }
        break;
      }
      case 2: {  // flat stretches at random
        double level = uniform(0.22, 3.0);
        for (int i = 0; i < readings; ++i) {
          // A level holds for about 31 readings on average, and one new level in seven is a
          // stretch without echo.
          if (integer(0, 30) == 0) level = integer(0, 6) == 0 ? 0.0 : uniform(0.22, 3.0);
          r[static_cast<std::size_t>(i)] = level;
        }
        break;
      }
      default:
        for (double& v : r) v = integer(0, 9) == 0 ? 0.0 : uniform(0.22, 5.0);
        break;
    }
    return r;
  }

  // For 682 readings, index 0 lies at -120 degrees and index 681 at +120. It needs at least two
  // readings, or the divisor is zero.
  static double angle(int i, int readings) { return (-120.0 + 240.0 * i / (readings - 1)) * M_PI / 180.0; }

  RTC::TimedObstacles points(const std::vector<double>& ranges) {
    std::vector<RTC::TimedObstacle> kept;
    // Angles are worked out from the full count and the original index, so dropping a reading
    // without echo does not shift the others.
    const int n = static_cast<int>(ranges.size());
    for (int i = 0; i < n; ++i) {
      const double r = ranges[static_cast<std::size_t>(i)];
      if (r <= 0.05) continue;
      RTC::TimedObstacle o{};
      o.x = r * std::cos(angle(i, n));
      o.y = r * std::sin(angle(i, n));
      kept.push_back(o);
    }
    RTC::TimedObstacles list;
    list.obstacles.length(static_cast<CORBA::ULong>(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) list.obstacles[static_cast<CORBA::ULong>(k)] = kept[k];
    return list;
  }

 private:
  std::mt19937 m_random;
};

}  // namespace

TEST(FastSearch, EveryCycleDecidesBitForBitAsThePlainSearch) {
  Scenes scenes(22);
  int searched = 0, found = 0;
  for (int scene = 0; scene < 1500; ++scene) {
    // A fence has an echo in each reading, so at 1440 readings its list is longer than the 1200
    // points the grid holds.
    const int readings = scene % 10 == 9 ? 1440 : 682;
    const RTC::TimedObstacles list = scenes.points(scenes.ranges(scene, readings));
    kestrune::AvoiderParams p;
    p.body_radius = scenes.uniform(0.0, 0.35);
    p.speed_weight = scenes.uniform(0.05, 1.0);
    p.turn_weight = scenes.uniform(0.05, 1.0);
    p.space = scene % 7 == 0 ? 0.3 : 0.15;
    p.acceleration = scene % 5 == 0 ? scenes.uniform(0.0, 2.0) : 1.0;
    // One scene in eleven commands reverse or barely forward motion, to reach the decisions that
    // normal driving speeds do not.
    const double v = scene % 11 == 0 ? scenes.uniform(-0.5, 0.05) : scenes.uniform(0.05, 1.2);
    const double w = scenes.uniform(-1.2, 1.2);
    const kestrune::AvoiderState start{scenes.uniform(0.0, 1.0), scenes.uniform(-1.6, 1.6)};

    // Each side gets its own copy of the start state, because a cycle writes the state it is
    // given.
    kestrune::AvoiderState fastState = start, plainState = start;
    const kestrune::CycleResult fast = kestrune::avoid_cycle(list, v, w, p, fastState);
    const kestrune::CycleResult plain = reference::avoid_cycle(list, v, w, p, plainState);
    // A different decision ends the test at once, while the numbers below use EXPECT so that one
    // failing scene shows all that differ.
    ASSERT_EQ(fast.decision, plain.decision) << scene;
    EXPECT_EQ(bits(fast.length), bits(plain.length)) << scene;
    EXPECT_EQ(bits(fast.clearance), bits(plain.clearance)) << scene;
    EXPECT_EQ(bits(fast.stopSpeed), bits(plain.stopSpeed)) << scene;
    EXPECT_EQ(bits(fast.chosen.v), bits(plain.chosen.v)) << scene;
    EXPECT_EQ(bits(fast.chosen.w), bits(plain.chosen.w)) << scene;
    EXPECT_EQ(bits(fast.out.v), bits(plain.out.v)) << scene;
    EXPECT_EQ(bits(fast.out.w), bits(plain.out.w)) << scene;
    EXPECT_EQ(bits(fastState.prevVx), bits(plainState.prevVx)) << scene;
    EXPECT_EQ(kestrune::avoid_trace(fast), kestrune::avoid_trace(plain)) << scene;
    const kestrune::Decision d = plain.decision;
    // These three decisions count as a cycle that went on to the candidate search.
    if (d == kestrune::Decision::Avoiding || d == kestrune::Decision::Stopping || d == kestrune::Decision::Rotate)
      ++searched;
    if (d == kestrune::Decision::Avoiding) ++found;
  }
  // The scenes reach the candidate search often, and it finds a pair in some.
  EXPECT_GT(searched, 300);
  EXPECT_GT(found, 50);
  // Some searches must also end without a pair, so that the stopping and rotating branches are
  // compared too.
  EXPECT_LT(found, searched);
}

TEST(FastSearch, GridSearchesAnswerAsTheNineCellSearch) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Scenes scenes(7);
  for (int scene = 0; scene < 200; ++scene) {
    rebuild_grid(scenes.points(scenes.ranges(scene, 682)));
    for (int q = 0; q < 200; ++q) {
      // One query in fifty may lie as far out as 9 m, where points are sparse.
      const double x = q % 50 == 0 ? scenes.uniform(-9.0, 9.0) : scenes.uniform(-3.0, 3.0);
      const double y = scenes.uniform(-3.0, 3.0);
      const double d = reference::search_min_dist(x, y);
      ASSERT_EQ(bits(search_min_dist(x, y)), bits(d)) << scene << " " << x << " " << y;
      // Reaches around the answer, on both sides of it and on it, and odd ones.
      const double reaches[] = {d,
                                std::nextafter(d, inf),
                                std::nextafter(d, 0.0),
                                d * (1 + 1e-13),
                                d * (1 - 1e-13),
                                scenes.uniform(0.0, 0.6),
                                0.0,
                                -0.2,
                                1e-200,
                                1e200,
                                inf,
                                nan};
      // The comparison is strict: a reach equal to the distance finds nothing, the next double
      // above it does, and NaN never does. simulate_arc relies on this to block at the same step
      // with either search.
      for (double reach : reaches) ASSERT_EQ(search_within(x, y, reach), reach > d) << scene << " " << reach;
    }
  }
  // Empty cells, and a point on the query.
  init_table();
  add_point(1.0, 1.0);
  regist_points();
  // 1e50 is the answer when no point is near enough to be seen, and search_within has to agree
  // with it: 1e49 falls short of it and 1e51 goes beyond.
  EXPECT_EQ(search_min_dist(-1.0, -1.0), 1e50);
  EXPECT_FALSE(search_within(-1.0, -1.0, 1e49));
  EXPECT_TRUE(search_within(-1.0, -1.0, 1e51));
  EXPECT_EQ(search_min_dist(1.0, 1.0), 0.0);
  // The square of 1e-300 is 0 in a double, so comparing squares alone would miss the point lying
  // on the query.
  EXPECT_TRUE(search_within(1.0, 1.0, 1e-300));
  EXPECT_FALSE(search_within(1.0, 1.0, 0.0));
}
