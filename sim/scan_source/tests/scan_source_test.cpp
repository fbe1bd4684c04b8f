// The scan source through the middleware, stepped: scans in the laser
// converter's geometry, the ground truth of the closest approach, and the
// refusal of a world it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Fennor.h"
#include "ScanSource.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;

namespace {

Skeln::Properties withWorld(const std::string& world) {
  Skeln::Properties p;
  p.setProperty("component.ScanSource0.conf.default.world", world);
  return p;
}

using support::pose;

TEST(ScanSource, TheLaserConverterSeesTheWallWhereItIs) {
  // The robot at (2, 1) facing +y, a wall along y = 3: in the robot frame
  // the wall is the line x = 2 m, whatever the converter's angular grid.
  Harness h(withWorld("wall -10 3 10 3"));
  auto* source = h.create(ScanSourceInit, "ScanSource");
  auto* fennor = h.create(FennorInit, "Fennor");
  ASSERT_TRUE(source && fennor);
  auto connected = RTC::connectPorts(*source->findOutPort("urg"), *fennor->findInPort("urg"));
  ASSERT_TRUE(connected) << connected.error();
  auto poses = h.feed<Kesh::TimedPose2D>(source, "pose");
  auto scans = h.listen<RTC::TimedLongSeq>(source, "urg");
  auto points = h.listen<RTC::TimedObstacles>(fennor, "obstacle");
  ASSERT_EQ(h.activate(source), RTC::RTC_OK);
  ASSERT_EQ(h.activate(fennor), RTC::RTC_OK);

  testing::internal::CaptureStdout();
  poses->write(pose(2, 1, M_PI / 2, 7));
  h.step(source);
  h.step(fennor);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();

  auto s = scans->drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].data.length(), 682u);
  EXPECT_EQ(s[0].tm.sec, 7u);  // stamped with the pose it was taken from
  auto o = points->drain();
  ASSERT_EQ(o.size(), 1u);
  const auto& list = o[0].obstacles;
  // Out to the range limit of 4 m from the sensor: about +-61 degrees.
  ASSERT_GT(list.length(), 150u);
  double nearestAhead = 1e9;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    EXPECT_NEAR(list[i].x, 2.0, 0.002) << i;  // millimetre truncation
    nearestAhead = std::min(nearestAhead, std::fabs(list[i].y));
  }
  EXPECT_LT(nearestAhead, 0.01);
}

TEST(ScanSource, ScansOnceAPoseIsKnownAndEveryCycleAfter) {
  Harness h(withWorld("box -1 -1 1 1"));
  auto* source = h.create(ScanSourceInit, "ScanSource");
  ASSERT_NE(source, nullptr);
  auto poses = h.feed<Kesh::TimedPose2D>(source, "pose");
  auto scans = h.listen<RTC::TimedLongSeq>(source, "urg");
  ASSERT_EQ(h.activate(source), RTC::RTC_OK);
  h.step(source, 3);
  EXPECT_TRUE(scans->drain().empty());  // nowhere to scan from

  poses->write(pose(0, 0, 0));
  h.step(source, 3);  // the robot stands still; the laser keeps scanning
  auto s = scans->drain();
  ASSERT_EQ(s.size(), 3u);
  // Inside the 2 m box: every reading sees a wall, at most 1.5 m away.
  for (CORBA::ULong i = 0; i < s[2].data.length(); ++i) {
    EXPECT_GT(s[2].data[i], 800) << i;
    EXPECT_LT(s[2].data[i], 1500) << i;
  }
  // Straight ahead (reading 156, -0.039 degrees): 1 m less the sensor's offset.
  EXPECT_NEAR(s[2].data[156], 909, 1);

  // A pose that is not a number is not one: the last good pose stands.
  poses->write(pose(NAN, 0, 0));
  h.step(source);
  s = scans->drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].data[156], 909, 1);
}

TEST(ScanSource, ReportsTheClosestApproachOfTheWholePath) {
  Harness h(withWorld("box 2 -0.1 2.2 0.1"));
  auto* source = h.create(ScanSourceInit, "ScanSource");
  ASSERT_NE(source, nullptr);
  auto poses = h.feed<Kesh::TimedPose2D>(source, "pose");
  auto closest = h.listen<RTC::TimedDoubleSeq>(source, "closest");
  ASSERT_EQ(h.activate(source), RTC::RTC_OK);

  // Several poses between two cycles: each counts, not only the newest.
  poses->write(pose(0, 0.5, 0));
  poses->write(pose(2.1, 0.35, 0));
  poses->write(pose(4, 0.5, 0));
  h.step(source);
  auto c = closest->drain();
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].data.length(), 3u);
  EXPECT_NEAR(c[0].data[0], 0.25, 1e-9);
  EXPECT_NEAR(c[0].data[1], 2.1, 1e-9);
  EXPECT_NEAR(c[0].data[2], 0.35, 1e-9);

  testing::internal::CaptureStdout();
  EXPECT_EQ(h.deactivate(source), RTC::RTC_OK);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ScanSource: closest approach 0.250 m at (2.100, 0.350)\n");

  // A new activation starts a new record.
  ASSERT_EQ(h.activate(source), RTC::RTC_OK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(h.deactivate(source), RTC::RTC_OK);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ScanSource: no closest approach (no pose, or a world without walls)\n");
}

struct BadConfig {
  const char* key;
  const char* value;
  const char* reason;
};

TEST(ScanSource, RefusesActivationOnAConfigurationItCannotUse) {
  const BadConfig cases[] = {
      {"world", "box 1 2 3", "box takes 4 numbers"},
      {"world", "tree 1 2 3 4", "unknown kind"},
      {"urg_count", "-1", "urg_count must be"},
      {"urg_max_range", "0", "urg_max_range positive"},
  };
  for (const BadConfig& c : cases) {
    Skeln::Properties p;
    p.setProperty(std::string("component.ScanSource0.conf.default.") + c.key, c.value);
    Harness h(p);
    auto* source = h.create(ScanSourceInit, "ScanSource");
    ASSERT_NE(source, nullptr);
    RTC::testing::LogCapture log;
    EXPECT_NE(h.activate(source), RTC::RTC_OK) << c.key << " " << c.value;
    bool said = false;
    for (const std::string& m : log.messages(RTC::Logger::ERROR)) said = said || m.find(c.reason) != std::string::npos;
    EXPECT_TRUE(said) << c.reason;
  }
}

}  // namespace
