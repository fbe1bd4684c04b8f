/*
 * Drives a Hollvin component one cycle at a time and checks what it writes, prints and logs. The
 * fixture creates the component, connects a writer to each input and a reader to the output, and
 * activates it. A test then writes samples, steps through stepAndCapture and drains the reader.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "Hollvin.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

Kesh::TimedVelocity2D command(double vx, double vy, double va) {
  Kesh::TimedVelocity2D s = support::velocity(vx, va);
  s.data.vy = vy;
  return s;
}

// Seconds as a double, from the same gettimeofday clock that the component uses, so the two can be
// compared.
double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec * 1e-6;
}

// Steps the component once and returns what it printed.
std::string stepAndCapture(Harness& h, RTC::DataFlowComponentBase* c) {
  // Capture starts just before the step, and stdout is flushed before the text is fetched so that
  // buffered output is not missed.
  testing::internal::CaptureStdout();
  h.step(c);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct HollvinTest : ::testing::Test {
  // Members are destroyed in reverse order, so the writers and the reader go before the harness
  // they were made from.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> autoIn, joyIn;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> out;

  void SetUp() override {
    c = h.create(HollvinInit, "Hollvin");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use c without
    // checking it.
    ASSERT_NE(c, nullptr);
    autoIn = h.feed<Kesh::TimedVelocity2D>(c, "inVelAuto");
    joyIn = h.feed<Kesh::TimedVelocity2D>(c, "inVelJoy");
    out = h.listen<Kesh::TimedVelocity2D>(c, "outVel");
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  }
};

TEST_F(HollvinTest, PortsAndProfile) {
  ASSERT_EQ(c->inPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->name(), "inVelJoy");
  EXPECT_EQ(c->inPorts()[1]->name(), "inVelAuto");
  ASSERT_EQ(c->outPorts().size(), 1u);
  EXPECT_EQ(c->outPorts()[0]->name(), "outVel");
  EXPECT_EQ(c->outPorts()[0]->typeName(), "TimedVelocity2D");
  EXPECT_EQ(c->getProperties().getProperty("description"), "Hollvin component");
  EXPECT_EQ(c->getProperties().getProperty("activity_type"), "SPORADIC");
  EXPECT_EQ(c->getProperties().getProperty("max_instance"), "10");
}

TEST_F(HollvinTest, ForwardsTheCommandWithTheHostClockOnConsoleAndLog) {
  LogCapture log;
  // Time, id and error list are filled so that the zeros and empty lists expected at the end show
  // that only the speeds are forwarded.
  Kesh::TimedVelocity2D in = command(0.2, 0, -0.1);
  in.tm.sec = 42;
  in.tm.nsec = 7;
  in.id.length(1);
  in.id[0] = 3;
  in.error.length(2);
  autoIn->write(in);

  const double before = now();
  const std::string printed = stepAndCapture(h, c);
  const double after = now();

  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      printed, m, std::regex(R"(AUTO  vx: 0\.2vy: 0AUTO  va: -0\.1TimeStamp: (\d+)\[s\] (\d+)\[usec\]\n)")))
      << printed;
  // The printed time must lie between the two clock readings. The margin of 1e-6 absorbs rounding:
  // doubles near 1.7e9 are about 2.4e-7 apart.
  const double stamp = std::stod(m[1]) + std::stod(m[2]) * 1e-6;
  EXPECT_GE(stamp, before - 1e-6);
  EXPECT_LE(stamp, after + 1e-6);
  EXPECT_LT(std::stol(m[2]), 1000000);

  EXPECT_EQ(log.messages(RTC::Logger::INFO), std::vector<std::string>{"AUTO  vx:0.200000 vy:0.000000 TimeStamp: " +
                                                                      m[1].str() + "[s] " + m[2].str() + "[usec]"});

  auto written = out->drain();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data.vx, 0.2);
  EXPECT_EQ(written[0].data.vy, 0.0);
  EXPECT_EQ(written[0].data.va, -0.1);
  EXPECT_EQ(written[0].tm.sec, 0u);
  EXPECT_EQ(written[0].tm.nsec, 0u);
  EXPECT_EQ(written[0].id.length(), 0u);
  EXPECT_EQ(written[0].error.length(), 0u);
}

TEST_F(HollvinTest, OnlyTheNewestWaitingSampleIsForwarded) {
  autoIn->write(command(0.1, 0.5, 1.0));
  autoIn->write(command(0.2, -0.5, 2.0));
  autoIn->write(command(0.3, 0.25, 3.0));
  for (double expected : {0.3}) {
    const std::string printed = stepAndCapture(h, c);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    auto written = out->drain();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].data.vx, expected);
    EXPECT_EQ(written[0].data.va, expected * 10);
  }
  EXPECT_EQ(stepAndCapture(h, c), "");
  EXPECT_TRUE(out->drain().empty());
}

TEST_F(HollvinTest, VyIsForwardedUnchanged) {
  autoIn->write(command(0.0, -0.35, 0.0));
  stepAndCapture(h, c);
  auto written = out->drain();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data.vy, -0.35);
}

TEST_F(HollvinTest, IdleCyclesAndJoystickSamplesDoNothing) {
  LogCapture log;
  EXPECT_EQ(stepAndCapture(h, c), "");
  joyIn->write(command(1.0, 1.0, 1.0));
  EXPECT_EQ(stepAndCapture(h, c), "");
  // A second step after the joystick sample would reveal a reaction that comes one cycle late.
  EXPECT_EQ(stepAndCapture(h, c), "");
  EXPECT_TRUE(out->drain().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(HollvinTest, BelowInfoTheCommandIsStillPrintedAndForwarded) {
  // With the threshold at WARN the INFO text is not admitted, but the console line and the output
  // do not depend on that check.
  LogCapture log(RTC::Logger::WARN);
  autoIn->write(command(0.4, 0, 0.2));
  const std::string printed = stepAndCapture(h, c);
  // Searching backwards from position 0 is a starts-with test; the clock digits that follow differ
  // from run to run.
  EXPECT_EQ(printed.rfind("AUTO  vx: 0.4vy: 0AUTO  va: 0.2TimeStamp: ", 0), 0u) << printed;
  EXPECT_EQ(out->drain().size(), 1u);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
