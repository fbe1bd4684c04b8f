#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "PathSegment.h"
#include "Wendral.h"
#include "control.h"

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMinSpin = 0.03490658503988659;

// The laws on a component made without a manager, parameters at their
// defaults.
class ControlLaws : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(laws.onInitialize(), RTC::RTC_OK); }
  void command(double v, double w) {
    laws.commanded_v = v;
    laws.commanded_w = w;
  }
  Wendral laws{nullptr};
};
}  // namespace

TEST(TransQ, WrapsIntoMinusPiToPi) {
  struct Case {
    double in, out;
  } cases[] = {{kPi, kPi},           {-kPi, -kPi}, {3 * kPi / 2, -kPi / 2}, {7.0, 7.0 - kTwoPi},
               {-7.0, kTwoPi - 7.0}, {0.25, 0.25}, {-0.25, -0.25}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(wendral::trans_q(c.in), c.out) << c.in;
  // A few dozen turns still go turn by turn, with the same result.
  double turnByTurn = 150.0;
  while (turnByTurn > kPi) turnByTurn -= kTwoPi;
  EXPECT_EQ(wendral::trans_q(150.0), turnByTurn);
}

TEST(TransQ, EndsForHugeAndNonFiniteAngles) {
  for (double a : {1e20, -1e20, 1e300, -1e300, 1e6, std::numeric_limits<double>::max()}) {
    const double r = wendral::trans_q(a);
    EXPECT_GE(r, -kPi) << a;
    EXPECT_LE(r, kPi) << a;
  }
  EXPECT_TRUE(std::isnan(wendral::trans_q(kInf)));
  EXPECT_TRUE(std::isnan(wendral::trans_q(-kInf)));
  EXPECT_TRUE(std::isnan(wendral::trans_q(kNaN)));
}

TEST(TimeGate, PassesOnlyALaterReadingAndOnlyOnce) {
  std::atomic<double> last{0.0};
  EXPECT_TRUE(wendral::pass_time_gate(last, 10.0));
  EXPECT_FALSE(wendral::pass_time_gate(last, 10.0));  // same reading: skipped
  EXPECT_FALSE(wendral::pass_time_gate(last, 9.0));
  EXPECT_DOUBLE_EQ(last.load(), 10.0);
  EXPECT_TRUE(wendral::pass_time_gate(last, 10.000001));
  EXPECT_DOUBLE_EQ(last.load(), 10.000001);
}

TEST(TimeGate, OfManyStepsWithOneReadingExactlyOnePasses) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<double> last{0.0};
    std::atomic<int> passed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        while (!go.load()) {
        }
        if (wendral::pass_time_gate(last, 1.0 + round)) passed.fetch_add(1);
      });
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(passed.load(), 1);
  }
}

TEST(GetTime, IsTheWallClockInSecondsAndNeverRunsBackward) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  const double wall = tv.tv_sec + tv.tv_usec / 1.0e6;
  double previous = wendral::get_time();
  EXPECT_NEAR(previous, wall, 5.0);
  for (int i = 0; i < 10000; ++i) {
    const double t = wendral::get_time();
    ASSERT_GE(t, previous);
    previous = t;
  }
}

TEST(Halt, OnlyTheLawsThatSteerFromThePoseWaitForAFreshPoseAndALineEndsHalfAMetrePastItsPoint) {
  using wendral::Halt;
  struct Case {
    const char* name;
    int type;
    bool havePose;
    double age, x;
    Halt halt;
  } cases[] = {
      {"line, fresh pose, before the point", PATH_LINE, true, 0.01, 0.5, Halt::None},
      {"line, half a metre past", PATH_LINE, true, 0.01, 1.5, Halt::None},
      {"line, just beyond", PATH_LINE, true, 0.01, 1.5001, Halt::PastLine},
      {"line, no pose yet", PATH_LINE, false, 0.0, 0.5, Halt::NoPose},
      {"line, pose at the age limit", PATH_LINE, true, 0.5, 0.5, Halt::None},
      {"line, pose just older", PATH_LINE, true, 0.5001, 0.5, Halt::StalePose},
      {"line, old pose past the line", PATH_LINE, true, 3.0, 2.0, Halt::StalePose},
      {"line, age not a number", PATH_LINE, true, kNaN, 0.5, Halt::StalePose},
      {"point, old pose", PATH_POINT, true, 0.6, 0.5, Halt::StalePose},
      {"point, far past its point (it stops by itself)", PATH_POINT, true, 0.01, 3.0, Halt::None},
      {"circle, old pose", PATH_CIRCLE, true, 0.6, 0.5, Halt::StalePose},
      {"spin, old pose", PATH_SPIN, true, 0.6, 0.5, Halt::StalePose},
      {"velocity, old pose", PATH_VELOCITY, true, 9.0, 3.0, Halt::None},
      {"velocity, no pose", PATH_VELOCITY, false, 0.0, 0.5, Halt::None},
      {"stop, old pose", PATH_STOP, true, 9.0, 3.0, Halt::None},
      {"hold, old pose", PATH_HOLD, true, 9.0, 3.0, Halt::None},
  };
  // The segment's point (1, 0), direction 0; the robot 0.3 m beside the line.
  for (const Case& c : cases)
    EXPECT_EQ(wendral::halt_for(c.type, c.havePose, c.age, c.x, 0.3, 1.0, 0.0, 0.0), c.halt) << c.name;
  // Along the direction only: the line through (0, 1) heading north.
  EXPECT_NEAR(wendral::past_line(5.0, 1.6, 0.0, 1.0, kPi / 2), 0.6, 1e-12);
  EXPECT_EQ(wendral::halt_for(PATH_LINE, true, 0.0, 5.0, 1.6, 0.0, 1.0, kPi / 2), Halt::PastLine);
  EXPECT_EQ(wendral::halt_for(PATH_LINE, true, 0.0, 5.0, 1.4, 0.0, 1.0, kPi / 2), Halt::None);
}

TEST_F(ControlLaws, ConstructionStartsAtRestWithAStop) {
  EXPECT_EQ(laws.commanded_v, 0.0);
  EXPECT_EQ(laws.commanded_w, 0.0);
  EXPECT_EQ(laws.m_segment.type, PATH_STOP);
  EXPECT_DOUBLE_EQ(laws.max_v, 0.4);
  EXPECT_DOUBLE_EQ(laws.control_cycle, 0.001);
}

TEST_F(ControlLaws, SmoothingRampsFromRestToTheLimits) {
  const double expected[][2] = {{0.1, 0.5}, {0.2, 1.0}, {0.3, 1.5}, {0.4, 1.57}, {0.4, 1.57}, {0.4, 1.57}};
  for (const auto& e : expected) {
    laws.robot_speed_smooth(1.0, 3.0);
    EXPECT_NEAR(laws.commanded_v, e[0], 1e-12);
    EXPECT_NEAR(laws.commanded_w, e[1], 1e-12);
  }
}

TEST_F(ControlLaws, ALoweredSpeedLimitIsReachedThroughTheChangeLimit) {
  command(0.4, 0);
  laws.max_v = 0.2;
  laws.robot_speed_smooth(0.4, 0);
  EXPECT_NEAR(laws.commanded_v, 0.3, 1e-12);
  laws.robot_speed_smooth(0.4, 0);
  EXPECT_NEAR(laws.commanded_v, 0.2, 1e-12);
  laws.robot_speed_smooth(0.4, 0);
  EXPECT_NEAR(laws.commanded_v, 0.2, 1e-12);
}

// Whatever the configured limits, a command inside its bound is never
// driven out of it, and no step changes it by more than the change limit's
// magnitude; a negative value counts by its magnitude.
TEST_F(ControlLaws, SmoothingStaysWithinItsLimitsWhateverTheirSigns) {
  struct Limits {
    double max_v, max_w, acc_v, acc_w;
  } limits[] = {{0.4, 1.57, -0.1, -0.5},   {-0.4, -1.57, 0.1, 0.5}, {-0.4, -1.57, -0.1, -0.5},
                {0.4, 1.57, 1e300, 1e300}, {0.4, 1.57, 0.0, 0.0},   {0.4, 1.57, kInf, kInf}};
  const double requests[][2] = {{1, 3}, {-1, -3}, {0, 0}, {0.2, -0.2}, {kNaN, 1}, {1, kInf}, {-5, 5}, {0.1, 0.1}};
  for (const Limits& l : limits) {
    command(0, 0);
    laws.max_v = l.max_v;
    laws.max_w = l.max_w;
    laws.max_acc_v = l.acc_v;
    laws.max_acc_w = l.acc_w;
    for (int round = 0; round < 5; ++round)
      for (const auto& r : requests) {
        const double v0 = laws.commanded_v, w0 = laws.commanded_w;
        laws.robot_speed_smooth(r[0], r[1]);
        ASSERT_TRUE(std::isfinite(laws.commanded_v) && std::isfinite(laws.commanded_w));
        EXPECT_LE(std::fabs(laws.commanded_v), std::fabs(l.max_v) + 1e-12) << l.acc_v;
        EXPECT_LE(std::fabs(laws.commanded_w), std::fabs(l.max_w) + 1e-12) << l.acc_w;
        EXPECT_LE(std::fabs(laws.commanded_v - v0), std::fabs(l.acc_v) + 1e-12);
        EXPECT_LE(std::fabs(laws.commanded_w - w0), std::fabs(l.acc_w) + 1e-12);
      }
  }
  // A negative change limit still ramps towards the request.
  command(0, 0);
  laws.max_acc_v = -0.1;
  laws.robot_speed_smooth(0.3, 0);
  EXPECT_NEAR(laws.commanded_v, 0.1, 1e-12);
}

TEST_F(ControlLaws, ANonFiniteRequestIsTakenAsAStop) {
  command(0.3, 0.8);
  laws.robot_speed_smooth(kNaN, 0.5);
  EXPECT_NEAR(laws.commanded_v, 0.2, 1e-12);
  EXPECT_NEAR(laws.commanded_w, 0.3, 1e-12);
  laws.robot_speed_smooth(0.3, -kInf);
  EXPECT_NEAR(laws.commanded_v, 0.1, 1e-12);
  EXPECT_NEAR(laws.commanded_w, 0.0, 1e-12);
}

TEST_F(ControlLaws, RegulatorSteersBackTowardsTheLine) {
  command(0.3, 0);
  laws.line_follow(0, 0.1, 0, 0, 0, 0, 0.3);  // 0.1 m left, aligned: offset saturates to 0.05
  EXPECT_NEAR(laws.commanded_w, -0.04, 1e-12);
  EXPECT_NEAR(laws.commanded_v, 0.3, 1e-12);

  command(-0.3, 0);
  laws.line_follow(0, 0.1, 0, 0, 0, 0, -0.3);  // reversing flips the offset term
  EXPECT_NEAR(laws.commanded_w, 0.04, 1e-12);

  command(0.3, 0);
  laws.regurator(0, 0.1, 1.0e6, 0.3);
  EXPECT_NEAR(laws.commanded_w, -0.03, 1e-12);

  command(0.3, 0.5);
  laws.regurator(0, 0, 1.0e6, 0.3);  // damping on the current yaw rate
  EXPECT_NEAR(laws.commanded_w, 0.3, 1e-12);
}

TEST_F(ControlLaws, ANaNNeverSticksInTheRegulatorsFeedback) {
  command(0.3, 0.2);
  laws.regurator(kNaN, 0, 1.0e6, 0.3);
  laws.line_follow(0, 0, kNaN, 0, 0, 0, 0.3);
  laws.circle_follow(kInf, 0, 0, 0, 0, 1, 0.3);
  laws.spin(0, kInf, 1.0);
  ASSERT_TRUE(std::isfinite(laws.commanded_v));
  ASSERT_TRUE(std::isfinite(laws.commanded_w));
  // The next sound step moves by no more than the change limit.
  const double v0 = laws.commanded_v, w0 = laws.commanded_w;
  laws.robot_speed_smooth(1.0, 3.0);
  EXPECT_NEAR(laws.commanded_v, v0 + 0.1, 1e-12);
  EXPECT_NEAR(laws.commanded_w, w0 + 0.5, 1e-12);
}

TEST_F(ControlLaws, SpinFollowsTheSquareRootProfileAndCreepsAtTheTarget) {
  struct Case {
    double remaining, startW, expectedW;
  } cases[] = {
      {kPi / 2, 0.0, 0.5},    // asks for 1.0, smoothed to 0.5 from rest
      {kPi / 2, 0.8, 1.0},    // the request itself
      {0.0, 0.0, kMinSpin},   // at the target: creeps counter-clockwise
      {1e-5, 0.0, kMinSpin},  // below the creep rate
      {-0.01, -0.8, -1.0},    // 10 * sqrt(0.01) = 1.0, not above wmax
      {-0.0025, 0.0, -0.5},
  };
  for (const Case& c : cases) {
    command(0.2, c.startW);
    laws.spin(0.3, 0.3 + c.remaining, 1.0);
    EXPECT_NEAR(laws.commanded_w, c.expectedW, 1e-12) << c.remaining;
    EXPECT_NEAR(laws.commanded_v, 0.1, 1e-12);  // the forward speed ramps down
  }
  // A negative largest rate still turns towards the target.
  command(0, 0.8);
  laws.spin(0, kPi / 2, -1.0);
  EXPECT_NEAR(laws.commanded_w, 1.0, 1e-12);
}

TEST_F(ControlLaws, PointApproachSlowsToTheRemainingDistanceAndStopsPastIt) {
  command(0.25, 0);
  laws.to_point(-0.3, 0, 0, 0, 0, 0, 0.4);  // 0.3 m before the point
  EXPECT_NEAR(laws.commanded_v, 0.3, 1e-12);
  EXPECT_NEAR(laws.dist_pos(-0.3, 0, 0, 0.4), 0.5, 1e-12);

  command(0.3, 0);
  laws.to_point(0.1, 0.1, 0, 0, 0, 0, 0.4);  // past the point, left of the line
  EXPECT_NEAR(laws.commanded_v, 0.2, 1e-12);
  EXPECT_NEAR(laws.commanded_w, -0.04, 1e-12);  // steering goes on
}

TEST_F(ControlLaws, CircleFollowingTakesTheRadiusSignAsTheDirection) {
  // Zero radius: counter-clockwise tangent, offset minus the distance.
  command(0.3, 0);
  laws.circle_follow(1, 0, kPi / 2, 0, 0, 0, 0.3);
  EXPECT_NEAR(laws.commanded_w, 0.04, 1e-12);  // -0.001 * 800 * (-0.05)

  // Radius -1, clockwise, robot inside the circle heading along the
  // clockwise tangent: it turns outwards, to its left.
  command(0.3, 0);
  laws.circle_follow(0.9, 0, -kPi / 2, 0, 0, -1, 0.3);
  EXPECT_NEAR(laws.commanded_w, 0.04, 1e-12);

  // On the circle and aligned: nothing to correct.
  command(0.3, 0);
  laws.circle_follow(0, -1, kPi, 0, 0, -1, 0.3);
  EXPECT_NEAR(laws.commanded_w, 0.0, 1e-12);
}
