/*
 * Runs the dynamics component alone in the test harness, writing torque samples to its input and
 * reading back what it publishes. Tests follow one pattern: configure if needed, activate, step a
 * number of cycles, then drain the readers and compare. A drain empties its reader, so sample
 * counts refer to the cycles since the last drain. Time is simulated, 10 ms a cycle by default,
 * which makes the expected stamps and rates exact arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RobotDynamics.h"
#include "rtc/testing/Harness.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

// The arguments are slots of the sequence, not left and right: which wheel a slot drives is set by
// the component's wheel IDs.
RTC::TimedDoubleSeq torques(double data0, double data1) {
  RTC::TimedDoubleSeq s;
  s.data.length(2);
  s.data[0] = data0;
  s.data[1] = data1;
  return s;
}

// Widened to 64 bits before multiplying; in 32 bits the product would overflow from 5 s on.
uint64_t ns(const RTC::Time& t) { return uint64_t(t.sec) * 1000000000u + t.nsec; }

// Gives each test a fresh component with a writer or reader on its ports, still inactive so that
// the test can set parameters first.
class RobotDynamicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.create(RobotDynamicsInit, "RobotDynamics");
    ASSERT_NE(c, nullptr);
    torque = h.feed<RTC::TimedDoubleSeq>(c, "torque");
    angle = h.listen<RTC::TimedDoubleSeq>(c, "angle");
    range = h.listen<RTC::TimedDoubleSeq>(c, "range_sensor");
    image = h.listen<RTC::TimedLongSeq>(c, "color_image");
    touch = h.listen<RTC::TimedOctetSeq>(c, "touch_sensor");
    pose = h.listen<Kesh::TimedPose2D>(c, "true_pose");
  }

  // Declared first and so destroyed last, after the readers and writers that were made from it.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedDoubleSeq>> torque;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedDoubleSeq>> angle, range;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedLongSeq>> image;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedOctetSeq>> touch;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedPose2D>> pose;
};

TEST_F(RobotDynamicsTest, PortsMatchTheSensorIntegration) {
  EXPECT_EQ(c->findInPort("torque")->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->findOutPort("angle")->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->findOutPort("range_sensor")->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->findOutPort("color_image")->typeName(), "TimedLongSeq");
  EXPECT_EQ(c->findOutPort("touch_sensor")->typeName(), "TimedOctetSeq");
  EXPECT_EQ(c->findOutPort("true_pose")->typeName(), "TimedPose2D");
  EXPECT_EQ(c->getProperties().getProperty("exec_cxt.periodic.rate"), "100.0");
}

TEST_F(RobotDynamicsTest, OneStepPerCycleWithStrictlyIncreasingStamps) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c, 3);
  auto a = angle->drain();
  ASSERT_EQ(a.size(), 3u);
  // The first stamp is 10 ms, not 0: a sample carries the time at the end of its step.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ns(a[i].tm), uint64_t(i + 1) * 10000000u);
  // Stamps keep rising across a new activation.
  h.deactivate(c);
  ASSERT_TRUE(c->configuration().requestValue("dt", "0.25"));
  // A step while inactive must neither publish nor move the clock; the next stamps prove both.
  h.step(c);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c, 5);
  a = angle->drain();
  ASSERT_EQ(a.size(), 5u);
  // 30 ms from the first run plus one step of the new dt, 250 ms. The clock is not reset by an
  // activation.
  EXPECT_EQ(ns(a[0].tm), 280000000u);
  // 30 ms + 5 * 250 ms = 1280 ms, which also checks the carry from nanoseconds into seconds.
  EXPECT_EQ(a[4].tm.sec, 1u);
  EXPECT_EQ(a[4].tm.nsec, 280000000u);
  // Not drained before, so it holds both runs: 3 + 5.
  EXPECT_EQ(pose->drain().size(), 8u);
}

TEST_F(RobotDynamicsTest, AtRestWithoutTorquesAndSensorsPublished) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c, 10);
  auto a = angle->drain();
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[9].data.length(), 2u);
  EXPECT_EQ(a[9].data[0], 0.0);
  EXPECT_EQ(a[9].data[1], 0.0);

  auto r = range->drain();
  ASSERT_EQ(r.size(), 10u);
  ASSERT_EQ(r[9].data.length(), 314u);
  // The first box's face at x = 1.2, seen from the sensor 0.0906 m ahead.
  EXPECT_NEAR(r[9].data[156], (1.2 - 0.0906) / std::cos(0.039 * M_PI / 180), 1e-9);
  // Outputs of one cycle share one stamp.
  EXPECT_EQ(ns(r[9].tm), ns(a[9].tm));

  auto img = image->drain();
  ASSERT_EQ(img.size(), 10u);
  EXPECT_EQ(img[0].data.length(), 48u);
  auto t = touch->drain();
  ASSERT_EQ(t.size(), 10u);
  ASSERT_EQ(t[0].data.length(), 1u);
  // The octet is the character '0', not the number 0.
  EXPECT_EQ(t[0].data[0], '0');
  auto p = pose->drain();
  EXPECT_EQ(p[9].data.position.x, 0.0);
  EXPECT_EQ(p[9].data.heading, 0.0);
}

TEST_F(RobotDynamicsTest, TorquesDriveTheWheelsInTheirSlots) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  torque->write(torques(0.0, 1.0));  // default IDs: left wheel at index 1
  h.step(c);
  auto a = angle->drain();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].data[0], 0.0);
  EXPECT_GT(a[0].data[1], 0.0);
  auto p = pose->drain();
  EXPECT_GT(p[0].data.position.x, 0.0);
  // Headings count counter-clockwise, so a right turn is negative.
  EXPECT_LT(p[0].data.heading, 0.0);  // only the left wheel: turns right
}

TEST_F(RobotDynamicsTest, HeldTorqueLapsesAfterTheTimeout) {
  // Without damping the rate changes only under torque, so a lapsed torque shows as a constant
  // rate instead of a slow decay.
  ASSERT_TRUE(c->configuration().requestValue("wheel_damping", "0"));
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  torque->write(torques(1.0, 1.0));
  h.step(c, 20);  // timeout 0.1 s: driven for 11 steps, then coasting
  auto a = angle->drain();
  ASSERT_EQ(a.size(), 20u);
  // The angle advances by the step's new rate, so the difference of two angles over dt is exactly
  // the rate of the later step. This one is the eleventh step, the last driven one.
  double rate_driven = (a[10].data[0] - a[9].data[0]) / 0.01;
  double rate_after = (a[19].data[0] - a[18].data[0]) / 0.01;
  double rate_lapsed = (a[12].data[0] - a[11].data[0]) / 0.01;
  // The sample counts at ages 0, 10, ... up to 100 ms inclusive, which makes 11 steps. Each adds
  // 0.01 * 1.0 / 0.5 = 0.02 rad/s, 0.22 in all.
  EXPECT_NEAR(rate_driven, 11 * 0.01 * 1.0 / 0.5, 1e-9);
  EXPECT_NEAR(rate_lapsed, rate_driven, 1e-9);
  EXPECT_NEAR(rate_after, rate_driven, 1e-9);
}

TEST_F(RobotDynamicsTest, NonFiniteOrShortTorqueSamplesDoNotSpoilTheModel) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  torque->write(torques(NAN, INFINITY));
  h.step(c);
  RTC::TimedDoubleSeq shortSample = torques(5.0, 5.0);
  // Cut to one element, the sample lacks a torque for the second wheel.
  shortSample.data.length(1);
  shortSample.data[0] = 5.0;
  torque->write(shortSample);
  h.step(c);
  auto a = angle->drain();
  ASSERT_EQ(a.size(), 2u);
  // Slot 0 stays at rest although the short sample held 5.0 for it: such a sample is dropped
  // whole, not applied in part. Exact zeros also show that no NAN reached the wheel state.
  EXPECT_EQ(a[1].data[0], 0.0);
  EXPECT_EQ(a[1].data[1], 0.0);
}

TEST_F(RobotDynamicsTest, ConfiguredStartPoseAndWorld) {
  ASSERT_TRUE(c->configuration().requestValue("initial_x", "1.0"));
  // A quarter turn to the left, to face the wall at y = 3; the sensor's forward offset then
  // shortens the distance along y.
  ASSERT_TRUE(c->configuration().requestValue("initial_heading", "1.5707963267948966"));
  ASSERT_TRUE(c->configuration().requestValue("world", "wall -5 3 5 3"));
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c);
  auto p = pose->drain();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].data.position.x, 1.0);
  auto r = range->drain();
  EXPECT_NEAR(r[0].data[156], (3 - 0.0906) / std::cos(0.039 * M_PI / 180), 1e-9);
}

TEST_F(RobotDynamicsTest, BadConfigurationIsRefusedAtActivation) {
  LogCapture log;
  // A rightWheelID of 1 would put both wheels into one slot, as the left wheel has index 1 by
  // default.
  const std::pair<const char*, const char*> bad[] = {
      {"dt", "0"},          {"dt", "-0.01"},         {"rightWheelID", "1"},
      {"leftWheelID", "3"}, {"lengthOfAxle", "0"},   {"wheel_inertia", "0"},
      {"urg_count", "-1"},  {"world", "wall 0 0 1"}, {"urg_max_range", "0"},
  };
  for (const auto& p : bad) {
    // Kept to undo the change below; otherwise the next case could be refused for this one's
    // reason and prove nothing.
    std::string previous = c->getProperties().getProperty(std::string("conf.default.") + p.first);
    // Setting the value succeeds even when it is bad: the refusal comes at activation.
    ASSERT_TRUE(c->configuration().requestValue(p.first, p.second)) << p.first;
    EXPECT_NE(h.activate(c), RTC::RTC_OK) << p.first << " " << p.second;
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
    // A refused activation leaves the component in the Error state, which it must leave before the
    // next try.
    ASSERT_EQ(h.reset(c), RTC::RTC_OK);
    ASSERT_TRUE(c->configuration().requestValue(p.first, previous.c_str()));
  }
  EXPECT_TRUE(angle->drain().empty());
  bool reported = false;
  for (const auto& m : log.messages(RTC::Logger::ERROR))
    reported |= m == "activation refused: world item 1 \"wall 0 0 1\": wall takes 4 numbers, not 3";
  EXPECT_TRUE(reported);
  // With the old values back, the component starts, so the refusals left nothing behind.
  EXPECT_EQ(h.activate(c), RTC::RTC_OK);
}

}  // namespace
