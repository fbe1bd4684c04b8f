// The simulated chain, stepped: a constant velocity command through the
// torque conversion, the dynamics model and the sensor integration (and
// odometry, where it is built along).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Pellandor.h"
#include "RobotDynamics.h"
#include "Trevalk.h"
#include "rtc/testing/Harness.h"
#ifdef WITH_ODOMETRY
#include "Odometry.h"
#endif

using RTC::testing::Harness;

namespace {

const double kDt = 0.01;

double wrap(double a) { return std::atan2(std::sin(a), std::cos(a)); }

struct ChainRun {
  std::vector<RTC::TimedDoubleSeq> angles;  // Trevalk's out_angle
  std::vector<Kesh::TimedPose2D> truth;     // the model's true pose
  std::vector<Kesh::TimedPose2D> odometry;  // empty without odometry
};

void connect(RTC::DataFlowComponentBase* from, const char* out, RTC::DataFlowComponentBase* to, const char* in) {
  auto connected = RTC::connectPorts(*from->findOutPort(out), *to->findInPort(in));
  ASSERT_TRUE(connected) << connected.error();
}

ChainRun drive(double vx, double va, int steps) {
  ChainRun run;
  Harness h;
  auto* model = h.create(RobotDynamicsInit, "RobotDynamics");
  auto* sensors = h.create(TrevalkInit, "Trevalk");
  auto* torque = h.create(PellandorInit, "Pellandor");
  EXPECT_TRUE(model && sensors && torque);
  if (!model || !sensors || !torque) return run;
  connect(model, "angle", sensors, "in_angle");
  connect(model, "range_sensor", sensors, "in_range_sensor");
  connect(model, "color_image", sensors, "in_color_image");
  connect(model, "touch_sensor", sensors, "in_touch_sensor");
  connect(sensors, "out_angle", torque, "model_angle");
  connect(torque, "model_torque", model, "torque");
  auto command = h.feed<Kesh::TimedVelocity2D>(torque, "target_velocity");
  auto angles = h.listen<RTC::TimedDoubleSeq>(sensors, "out_angle");
  auto truth = h.listen<Kesh::TimedPose2D>(model, "true_pose");
#ifdef WITH_ODOMETRY
  auto* odometry = h.create(OdometryInit, "Odometry");
  EXPECT_NE(odometry, nullptr);
  if (!odometry) return run;
  connect(sensors, "out_angle", odometry, "CurrentWheelAngle");
  auto start = h.feed<Kesh::TimedPose2D>(odometry, "LocalizedPosition");
  auto estimate = h.listen<Kesh::TimedPose2D>(odometry, "OdometryPosition");
#endif

  testing::internal::CaptureStdout();  // the components' console traces
  EXPECT_EQ(h.activate(model), RTC::RTC_OK);
  EXPECT_EQ(h.activate(sensors), RTC::RTC_OK);
  EXPECT_EQ(h.activate(torque), RTC::RTC_OK);
#ifdef WITH_ODOMETRY
  EXPECT_EQ(h.activate(odometry), RTC::RTC_OK);
  start->write(Kesh::TimedPose2D());
#endif
  Kesh::TimedVelocity2D v;
  v.data.vx = vx;
  v.data.va = va;
  for (int i = 0; i < steps; ++i) {
    command->write(v);
    h.step(model);
    h.step(sensors);
    h.step(torque);
    for (auto& a : angles->drain()) run.angles.push_back(a);
    for (auto& p : truth->drain()) run.truth.push_back(p);
#ifdef WITH_ODOMETRY
    h.step(odometry);
    for (auto& p : estimate->drain()) run.odometry.push_back(p);
#endif
  }
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  return run;
}

struct Case {
  double vx, va;
};
void PrintTo(const Case& c, std::ostream* os) { *os << "vx " << c.vx << " va " << c.va; }

class ClosedLoop : public ::testing::TestWithParam<Case> {};

TEST_P(ClosedLoop, TheRobotFollowsTheCommand) {
  const Case c = GetParam();
  const int steps = 200;
  ChainRun run = drive(c.vx, c.va, steps);
  ASSERT_EQ(run.truth.size(), size_t(steps));
  ASSERT_EQ(run.angles.size(), size_t(steps));

  // Wheel angles on the robot side: stamps strictly increasing; the wheel on
  // the outside of the turn (right, index 0, for a left turn) ahead.
  for (size_t i = 1; i < run.angles.size(); ++i) {
    const RTC::Time &a = run.angles[i - 1].tm, &b = run.angles[i].tm;
    ASSERT_TRUE(b.sec > a.sec || (b.sec == a.sec && b.nsec > a.nsec)) << i;
  }
  const auto& last = run.angles.back();
  const double right = last.data[0], left = last.data[1];
  EXPECT_GT(c.vx > 0 ? right + left : -(right + left), 0.0);
  if (c.va > 0) {
    EXPECT_GT(right, left + 0.1);
  } else if (c.va < 0) {
    EXPECT_GT(left, right + 0.1);
  } else {
    EXPECT_NEAR(right, left, 1e-9);
  }

  // Over the last second the body moves at the commanded speed and yaw rate.
  const auto& p0 = run.truth[steps - 101].data;
  const auto& p1 = run.truth[steps - 1].data;
  const double dx = p1.position.x - p0.position.x, dy = p1.position.y - p0.position.y;
  const double turn = wrap(p1.heading - p0.heading);
  // Chord of an arc of length |vx| * 1 s turning by va * 1 s.
  const double half = 0.5 * c.va;
  const double chord = std::fabs(c.vx) * (half == 0 ? 1.0 : std::sin(half) / half);
  EXPECT_NEAR(std::hypot(dx, dy), chord, 0.02 * chord);
  EXPECT_NEAR(turn, c.va, 0.02 * std::fabs(c.va) + 1e-9);
  // Forward or backward along the mean heading of that second.
  const double along = dx * std::cos(p0.heading + half) + dy * std::sin(p0.heading + half);
  EXPECT_GT(c.vx > 0 ? along : -along, 0.0);

#ifdef WITH_ODOMETRY
  // Odometry integrates the same wheel angles: it agrees with the truth.
  ASSERT_FALSE(run.odometry.empty());
  const auto& est = run.odometry.back();
  EXPECT_EQ(est.tm.sec, last.tm.sec);
  EXPECT_EQ(est.tm.nsec, last.tm.nsec);
  EXPECT_NEAR(est.data.position.x, p1.position.x, 0.005);
  EXPECT_NEAR(est.data.position.y, p1.position.y, 0.005);
  EXPECT_NEAR(wrap(est.data.heading - p1.heading), 0.0, 0.01);
#endif
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosedLoop,
                         ::testing::Values(Case{0.1, 0.5}, Case{0.1, -0.5}, Case{0.15, 0.0}, Case{-0.1, 0.3}));

TEST(ClosedLoopRun, IsDeterministic) {
  ChainRun a = drive(0.1, 0.5, 50);
  ChainRun b = drive(0.1, 0.5, 50);
  ASSERT_EQ(a.truth.size(), 50u);
  ASSERT_EQ(b.truth.size(), 50u);
  EXPECT_EQ(a.truth.back().data.position.x, b.truth.back().data.position.x);
  EXPECT_EQ(a.truth.back().data.heading, b.truth.back().data.heading);
}

}  // namespace
