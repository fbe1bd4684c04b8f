/*
 * Tests the scan conversion as a plain function, without a component. Most cases use a scan with a
 * single non-zero reading, so the returned count tells directly whether that index or length is
 * kept. The expected coordinates follow from the default parameters: the reading angle, then the
 * sensor yaw and position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "laser_scan.h"
#include "support/messages.h"

using fennor::LaserParams;

namespace {

using support::scan;

// A scan of n readings, all `fill` but reading `at`, which is `value`.
RTC::TimedLongSeq one(size_t n, size_t at, CORBA::Long value, CORBA::Long fill = 0) {
  // `at` must be below n, as the index is not checked. The default fill of 0 counts as no echo, so
  // only the chosen reading can yield a point.
  std::vector<CORBA::Long> readings(n, fill);
  readings[at] = value;
  return scan(readings);
}

}  // namespace

TEST(LaserScan, StartAngleIsRoundedDownToWholeDegrees) {
  // 0.573 x (0 - 157) = -89.961, and rounding down gives -90; the second case goes from -64.749 to
  // -65.
  EXPECT_EQ(fennor::start_angle_degrees(LaserParams()), -90.0);
  LaserParams p;
  p.urg_anglemin = 44;
  EXPECT_EQ(fennor::start_angle_degrees(p), std::floor(0.573 * 44 - 0.573 * 157));
}

TEST(LaserScan, WithTheDefaultsReadings39To273AreKept) {
  RTC::TimedObstacles out;
  EXPECT_EQ(fennor::scan_to_obstacles(scan(std::vector<CORBA::Long>(682, 1000)), LaserParams(), out), 235);
  ASSERT_EQ(out.obstacles.length(), 235u);
  // The first kept reading is 39, at -67.080 degrees.
  double a39 = (-90 + 40 * 0.573) * M_PI / 180;
  EXPECT_NEAR(out.obstacles[0].x, std::cos(a39) + 0.0906, 1e-9);
  EXPECT_NEAR(out.obstacles[0].y, std::sin(a39), 1e-9);
  double a273 = (-90 + 274 * 0.573) * M_PI / 180;
  EXPECT_NEAR(out.obstacles[234].y, std::sin(a273), 1e-9);

  // The window ends at 67.5 degrees on either side. Reading 38 lies at -67.653 and 274 at 67.575,
  // both just outside, while 273 at 67.002 is inside.
  EXPECT_EQ(fennor::scan_to_obstacles(one(682, 38, 1000), LaserParams(), out), 0);
  EXPECT_EQ(fennor::scan_to_obstacles(one(682, 39, 1000), LaserParams(), out), 1);
  EXPECT_EQ(fennor::scan_to_obstacles(one(682, 273, 1000), LaserParams(), out), 1);
  EXPECT_EQ(fennor::scan_to_obstacles(one(682, 274, 1000), LaserParams(), out), 0);
}

TEST(LaserScan, TheReadingNearestTheAxisLandsAheadOfTheRobot) {
  RTC::TimedObstacles out;
  // Reading 156 lies at -90 + 157 x 0.573 = -0.039 degrees, which at 1 m is 0.68 mm to the right.
  ASSERT_EQ(fennor::scan_to_obstacles(one(682, 156, 1000), LaserParams(), out), 1);
  EXPECT_NEAR(out.obstacles[0].x, 1.0906, 1e-6);
  EXPECT_NEAR(out.obstacles[0].y, -0.00068, 1e-5);
  EXPECT_EQ(out.obstacles[0].r, 0.05);
  EXPECT_EQ(out.obstacles[0].tm.sec, 0u);
}

TEST(LaserScan, ReadingsOfFiftyMillimetresOrLessAreNoEcho) {
  RTC::TimedObstacles out;
  struct Case {
    CORBA::Long reading;
    int kept;
  } cases[] = {{50, 0}, {51, 1}, {0, 0}, {-5, 0}, {10000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(fennor::scan_to_obstacles(one(300, 156, c.reading), LaserParams(), out), c.kept) << c.reading;
    if (c.kept) {
      // The tolerance grows with the reading because the small angle error scales with distance.
      EXPECT_NEAR(out.obstacles[0].x, c.reading * 0.001 + 0.0906, c.reading * 1e-6);
    }
  }
}

TEST(LaserScan, TheSensorYawTurnsPointsButNotTheWindow) {
  LaserParams p;
  // With the offset removed, x shows the rotation alone.
  p.urg_pos_x = 0.0;
  p.urg_pos_theta = M_PI / 2;
  RTC::TimedObstacles out;
  ASSERT_EQ(fennor::scan_to_obstacles(one(682, 156, 1000), p, out), 1);
  EXPECT_NEAR(out.obstacles[0].x, 0.00068, 1e-5);
  EXPECT_NEAR(out.obstacles[0].y, 1.0, 1e-6);
  // Reading 38 stays outside although the yaw turns it, since the window is measured from the
  // sensor's axis.
  EXPECT_EQ(fennor::scan_to_obstacles(one(682, 38, 1000), p, out), 0);
}

TEST(LaserScan, EmptyScansAndUnusableParametersGiveNoPoints) {
  RTC::TimedObstacles out;
  // Leftover entries show that the list is replaced and not appended to.
  out.obstacles.length(3);
  EXPECT_EQ(fennor::scan_to_obstacles(scan({}), LaserParams(), out), 0);
  EXPECT_EQ(out.obstacles.length(), 0u);
  // Products that overflow make the angle NaN: no point may carry it.
  LaserParams p;
  // 1e308 x 200 and 1e308 x 157 are both infinite, and their difference is NaN.
  p.urg_res = 1e308;
  p.urg_anglemin = 200;
  EXPECT_EQ(fennor::scan_to_obstacles(scan(std::vector<CORBA::Long>(10, 1000)), p, out), 0);
  p = LaserParams();
  p.urg_res = 0.0;  // every reading along the axis
  EXPECT_EQ(fennor::scan_to_obstacles(scan({1000, 2000}), p, out), 2);
  // The start angle is 0 as well, so 2000 mm lands at 2 + 0.0906.
  EXPECT_NEAR(out.obstacles[1].x, 2.0906, 1e-12);
}
