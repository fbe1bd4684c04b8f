/*
 * Checks when the Gandry component writes its goal and what it logs. Each test connects a reader
 * before activating, because activation is the moment of the write. Draining that reader then
 * shows how many goals went out and with which values.
 */
#include <gtest/gtest.h>

#include "Gandry.h"
#include "rtc/testing/Harness.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

TEST(Gandry, ActivationWritesTheGoalOnceAndLogsIt) {
  LogCapture log;
  Harness h;
  auto* c = h.create(GandryInit, "Gandry");
  ASSERT_NE(c, nullptr);
  auto goal = h.listen<Kesh::TimedPose2D>(c, "position");
  EXPECT_EQ(c->findOutPort("position")->typeName(), "TimedPose2D");

  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // Five further cycles must add no sample to the one written at activation.
  h.step(c, 5);
  auto samples = goal->drain();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_DOUBLE_EQ(samples[0].data.position.x, 3.4);
  EXPECT_DOUBLE_EQ(samples[0].data.position.y, 7.7);
  EXPECT_DOUBLE_EQ(samples[0].data.heading, -1.57);
  // The component fills in just the pose, so the stamp, id and error fields keep their initial
  // values.
  EXPECT_EQ(samples[0].tm.sec, 0u);
  EXPECT_EQ(samples[0].tm.nsec, 0u);
  EXPECT_EQ(samples[0].id.length(), 0u);
  EXPECT_EQ(samples[0].error.length(), 0u);
  EXPECT_EQ(log.messages(RTC::Logger::INFO),
            (std::vector<std::string>{"input goal position", "3.400000 7.700000 -1.570000"}));
}

TEST(Gandry, ReactivationAfterAConfigurationChangeWritesTheNewGoal) {
  Harness h;
  auto* c = h.create(GandryInit, "Gandry");
  auto goal = h.listen<Kesh::TimedPose2D>(c, "position");
  h.activate(c);
  h.deactivate(c);
  ASSERT_TRUE(c->configuration().requestValue("01_x", "-2.5"));
  h.step(c);  // applied between cycles
  h.activate(c);
  auto samples = goal->drain();
  // One sample per activation: the first has the old goal, the second the changed x with y as
  // before.
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_DOUBLE_EQ(samples[1].data.position.x, -2.5);
  EXPECT_DOUBLE_EQ(samples[1].data.position.y, 7.7);
}

TEST(Gandry, BelowInfoNothingIsLoggedButTheGoalIsWritten) {
  // At WARN the component's INFO check fails, which skips both log lines but not the write.
  LogCapture log(RTC::Logger::WARN);
  Harness h;
  auto* c = h.create(GandryInit, "Gandry");
  auto goal = h.listen<Kesh::TimedPose2D>(c, "position");
  h.activate(c);
  EXPECT_EQ(goal->drain().size(), 1u);
  EXPECT_TRUE(log.messages().empty());
}
