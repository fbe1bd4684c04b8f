/*
 * Tests the field conversion by itself, then the component in a harness, writing to its input and
 * draining its output. The fixture activates in SetUp, so its tests start with a running component
 * that has had no input. Each drain empties the reader, and the number of records shows how many
 * cycles wrote.
 */
#include <gtest/gtest.h>

#include "Olvaster.h"
#include "rtc/testing/Harness.h"
#include "velocity_conversion.h"

using RTC::testing::Harness;

namespace {

RTC::TimedVelocity input(double v, double w) {
  RTC::TimedVelocity s;
  s.tm.sec = 0;
  s.tm.nsec = 0;
  s.v = v;
  s.w = w;
  return s;
}

// The two values differ in size and sign, so swapped fields, a lost sign or a scale factor would
// show.
TEST(OlvasterConversion, MapsForwardSpeedAndYawRateUnscaled) {
  const RTC::Velocity2D out = olvaster::to_velocity2d(input(0.3, -0.5));
  EXPECT_EQ(out.vx, 0.3);
  EXPECT_EQ(out.vy, 0.0);
  EXPECT_EQ(out.va, -0.5);
}

struct OlvasterTest : ::testing::Test {
  // Declared first so that it outlives the writer and reader obtained from it.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedVelocity>> in;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> out;

  void SetUp() override {
    c = h.create(OlvasterInit, "Olvaster");
    ASSERT_NE(c, nullptr);
    in = h.feed<RTC::TimedVelocity>(c, "in");
    out = h.listen<Kesh::TimedVelocity2D>(c, "out");
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  }
};

TEST_F(OlvasterTest, PortsAdvertiseTheirTypes) {
  ASSERT_EQ(c->inPorts().size(), 1u);
  EXPECT_EQ(c->inPorts()[0]->name(), "in");
  EXPECT_EQ(c->inPorts()[0]->typeName(), "TimedVelocity");
  ASSERT_EQ(c->outPorts().size(), 1u);
  EXPECT_EQ(c->outPorts()[0]->name(), "out");
  EXPECT_EQ(c->outPorts()[0]->typeName(), "TimedVelocity2D");
  EXPECT_EQ(c->getProperties().getProperty("vendor"), "Harvenkel");
  EXPECT_EQ(c->getProperties().getProperty("category"), "Three-WheeledMobileRobot");
}

TEST_F(OlvasterTest, BeforeAnyInputEachCycleWritesAStop) {
  h.step(c, 2);
  auto written = out->drain();
  ASSERT_EQ(written.size(), 2u);
  for (const auto& s : written) {
    EXPECT_EQ(s.data.vx, 0.0);
    EXPECT_EQ(s.data.vy, 0.0);
    EXPECT_EQ(s.data.va, 0.0);
  }
}

TEST_F(OlvasterTest, NewestInputWinsAndStampsAreNotPassedOn) {
  RTC::TimedVelocity stamped = input(0.3, -0.5);
  stamped.tm.sec = 100;
  in->write(input(0.1, 0.1));
  in->write(input(0.2, 0.2));
  in->write(stamped);
  // A single cycle takes all three records: the older two are dropped, not sent late.
  h.step(c);
  auto written = out->drain();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data.vx, 0.3);
  EXPECT_EQ(written[0].data.vy, 0.0);
  EXPECT_EQ(written[0].data.va, -0.5);
  EXPECT_EQ(written[0].tm.sec, 0u);
  EXPECT_EQ(written[0].tm.nsec, 0u);
  EXPECT_EQ(written[0].id.length(), 0u);
  EXPECT_EQ(written[0].error.length(), 0u);
}

TEST_F(OlvasterTest, CyclesWithoutInputRepeatTheLastCommandAcrossReactivation) {
  in->write(input(0.25, 0.75));
  h.step(c, 3);
  h.deactivate(c);
  h.step(c, 2);  // inactive: nothing written
  h.activate(c);
  h.step(c);
  auto written = out->drain();
  // Three cycles before deactivation and one after it write, while the two inactive ones add
  // nothing: 3 + 0 + 1 = 4. The last of them shows that the command survives reactivation.
  ASSERT_EQ(written.size(), 4u);
  for (const auto& s : written) {
    EXPECT_EQ(s.data.vx, 0.25);
    EXPECT_EQ(s.data.va, 0.75);
  }
  // Fresh input must replace the held command in the very next cycle.
  in->write(input(-0.1, 0));
  h.step(c);
  written = out->drain();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data.vx, -0.1);
}

}  // namespace
