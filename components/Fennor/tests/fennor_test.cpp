/*
 * Runs the component in a harness that creates it, feeds its input port, steps it and collects
 * what it publishes. The tests compare the printed text exactly, so a changed message in the
 * component breaks them. The geometry itself is tested with the scan conversion; here it serves to
 * show that scans and parameters arrive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Fennor.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;

namespace {

// The stamp of 5 is there to tell an input time from the 0 expected in the output.
RTC::TimedLongSeq scan(size_t n, CORBA::Long value) {
  RTC::TimedLongSeq s = support::scan(std::vector<CORBA::Long>(n, value));
  s.tm.sec = 5;
  return s;
}

// The first flush keeps earlier buffered text out of the capture; the second pushes the
// component's text into it before it is read.
std::string step(Harness& h, RTC::DataFlowComponentBase* c) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  h.step(c);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Fennor, ProfilePortsAndBanner) {
  Harness h;
  // Capturing starts before create because the banner is printed during initialization.
  testing::internal::CaptureStdout();
  auto* c = h.create(FennorInit, "Fennor");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fennor Component ver.0.1 \n Initialized\n\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getProperties().getProperty("activity_type"), "SPORADIC");
  EXPECT_EQ(c->getProperties().getProperty("kind"), "DataFlowComponent");
  EXPECT_EQ(c->getProperties().getProperty("conf.default.urg_anglefront"), "157");
  EXPECT_EQ(c->findInPort("urg")->typeName(), "TimedLongSeq");
  EXPECT_EQ(c->findOutPort("obstacle")->typeName(), "TimedObstacles");
  for (const char* name : {"obstacle_max_radius", "max_dist", "urg_res", "urg_anglefront", "urg_anglemin", "urg_pos_x",
                           "urg_pos_y", "urg_pos_theta"})
    EXPECT_TRUE(c->configuration().isBound(name)) << name;
}

TEST(Fennor, ConvertsTheNewestScanOncePerCycle) {
  Harness h;
  auto* c = h.create(FennorInit, "Fennor");
  auto in = h.feed<RTC::TimedLongSeq>(c, "urg");
  auto out = h.listen<RTC::TimedObstacles>(c, "obstacle");
  h.activate(c);
  EXPECT_EQ(step(h, c), "");  // no scan: silent
  EXPECT_TRUE(out->drain().empty());

  in->write(scan(682, 40));
  in->write(scan(682, 1000));  // replaces the unread one
  // Both writes precede this step, yet it converts just the second scan: 235 points are readings
  // 39 to 273 of the 1000 mm scan, while the 40 mm scan would give 0.
  EXPECT_EQ(step(h, c), "urg_get\nObstNum= 235\n");
  in->write(scan(682, 40));  // every reading too short
  EXPECT_EQ(step(h, c), "urg_get\nObstNum= 0\n");
  EXPECT_EQ(step(h, c), "");
  auto lists = out->drain();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].obstacles.length(), 235u);
  EXPECT_EQ(lists[0].tm.sec, 0u);
  EXPECT_EQ(lists[1].obstacles.length(), 0u);
}

TEST(Fennor, AChangedSensorPoseTakesEffectInTheNextCycle) {
  Harness h;
  auto* c = h.create(FennorInit, "Fennor");
  auto in = h.feed<RTC::TimedLongSeq>(c, "urg");
  auto out = h.listen<RTC::TimedObstacles>(c, "obstacle");
  h.activate(c);
  // Requested after activation, so the test covers a change on a running component.
  ASSERT_TRUE(c->configuration().requestValue("urg_pos_y", "0.5"));
  in->write(scan(200, 1000));
  step(h, c);
  auto lists = out->drain();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_GT(lists[0].obstacles.length(), 117u);
  // Point 117 is reading 39 + 117 = 156, almost straight ahead, so its y is nearly the sensor's
  // own offset of 0.5.
  EXPECT_NEAR(lists[0].obstacles[117].y, 0.5, 0.01);  // reading 156 of the scan
}
