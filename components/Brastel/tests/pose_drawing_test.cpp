/*
 * Checks how a pose in metres and radians becomes pixels, and how draw_cycle paints it on the
 * deployed map picture. The geometry tests pin down the rounding in world_to_pixel and marker_at,
 * and the drawing tests build on those pixel positions. Two images pass through them: the trail,
 * which gathers red dots from call to call, and the frame, which shows the trail with the current
 * blue marker on top. Comparing either with an untouched copy tells which pixels a call painted.
 */
#include "pose_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "map_fixture.h"
#include "map_geometry.h"

namespace {

const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kBlue(255, 0, 0);

RTC::Pose2D pose(double x, double y, double heading) {
  RTC::Pose2D p;
  p.position.x = x;
  p.position.y = y;
  p.heading = heading;
  return p;
}

// Pixels where two images differ.
std::vector<cv::Point> changed(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Mat gray;
  // The row of ones adds the three channels into one, as findNonZero takes a single channel. The
  // sum saturates at 255 instead of wrapping, so a difference in any channel stays non-zero.
  cv::transform(diff, gray, cv::Matx13f(1, 1, 1));
  std::vector<cv::Point> points;
  cv::findNonZero(gray, points);
  return points;
}

TEST(BrastelGeometry, RoundsHalvesAwayFromZero) {
  // One pixel is 0.0132 m, so 0.0066 m is half a pixel. The offset is rounded before the origin is
  // added: x = -0.0066 gives -0.5, then -1, then 270, whereas rounding 270.5 would give 271. World
  // y points up and pixel v down, so a positive y lowers v.
  struct Case {
    double x, y;
    int u, v;
  } cases[] = {
      {0.0, 0.0, 271, 229},     {0.0066, 0.0, 272, 229}, {-0.0066, 0.0, 270, 229},  {0.0, 0.0066, 271, 228},
      {0.0, -0.0066, 271, 230}, {1.0, -0.5, 347, 267},   {0.033, -0.033, 274, 232},  // 2.5 px each way: half-even would
                                                                                     // give 273, 231
  };
  for (const Case& c : cases) {
    cv::Point uv;
    ASSERT_TRUE(brastel::world_to_pixel(c.x, c.y, &uv)) << c.x << ", " << c.y;
    EXPECT_EQ(uv, cv::Point(c.u, c.v)) << c.x << ", " << c.y;
  }
}

TEST(BrastelGeometry, RefusesNonFiniteAndFarOffPositions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2.9e7 m is about 2.197e9 pixels, just past the largest 32-bit int (2147483647), so it is
  // refused although it is finite.
  for (auto xy : {std::make_pair(nan, 0.0), std::make_pair(0.0, nan), std::make_pair(inf, 0.0),
                  std::make_pair(0.0, -inf), std::make_pair(1e300, 0.0), std::make_pair(0.0, 2.9e7)}) {
    cv::Point uv(-1, -1);
    EXPECT_FALSE(brastel::world_to_pixel(xy.first, xy.second, &uv)) << xy.first << ", " << xy.second;
    EXPECT_EQ(uv, cv::Point(-1, -1));
  }
  cv::Point uv;
  EXPECT_TRUE(brastel::world_to_pixel(1.0e4, -1.0e4, &uv));  // 10 km: far off the picture, still drawable
}

TEST(BrastelGeometry, MarkerCornersAreTruncatedTowardZero) {
  // At heading 0 the corners lie 7.5 pixels from the centre on both axes: 271 + 7.5 = 278.5
  // becomes 278, and 229 - 7.5 = 221.5 becomes 221. The tip e is 15 pixels ahead.
  const brastel::Marker m = brastel::marker_at(cv::Point(271, 229), 0.0);
  EXPECT_EQ(m.e, cv::Point(286, 229));
  EXPECT_EQ(m.a, cv::Point(278, 221));
  EXPECT_EQ(m.b, cv::Point(278, 236));
  EXPECT_EQ(m.c, cv::Point(263, 236));
  EXPECT_EQ(m.d, cv::Point(263, 221));
  EXPECT_EQ(brastel::marker_at(cv::Point(271, 229), brastel::kHalfPi).e, cv::Point(271, 214));
  // Left of the picture truncation goes toward zero, not down.
  EXPECT_EQ(brastel::marker_at(cv::Point(-5, 3), 0.0).c, cv::Point(-12, 10));
}

struct BrastelDrawing : ::testing::Test {
  cv::Mat map = brastel_test::decodedMap();
  cv::Mat trail, frame;
  // A fatal failure here makes GoogleTest skip the test body, so the bodies can use at<cv::Vec3b>
  // without checking the map again.
  void SetUp() override {
    ASSERT_FALSE(map.empty()) << brastel_test::deployedMapPath();
    ASSERT_EQ(map.type(), CV_8UC3);
    // Assigning a cv::Mat shares its pixels. Without clone() the drawing would change map too, and
    // comparisons with it would find nothing.
    trail = map.clone();
    frame = map.clone();
  }
};

TEST_F(BrastelDrawing, ZeroPoseDrawsDotHeadingLineAndTruncatedCorners) {
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(0, 0, 0)));

  // The trail gains the red dot and nothing else nearby.
  EXPECT_EQ(trail.at<cv::Vec3b>(229, 271), kRed);
  for (const cv::Point& p : changed(trail, map)) {
    EXPECT_LE(std::abs(p.x - 271), 1) << p;
    EXPECT_LE(std::abs(p.y - 229), 1) << p;
    EXPECT_EQ(trail.at<cv::Vec3b>(p), kRed) << p;
  }

  // The frame: the heading line covers the dot and reaches the tip.
  for (cv::Point p :
       {cv::Point(271, 229), cv::Point(280, 229), cv::Point(286, 229), cv::Point(278, 221), cv::Point(278, 236),
        cv::Point(263, 236), cv::Point(263, 221), cv::Point(263, 229), cv::Point(271, 221), cv::Point(271, 236)})
    EXPECT_EQ(frame.at<cv::Vec3b>(p), kBlue) << p;
  // Rounded corners would have put the back and top edges one pixel further in.
  for (cv::Point p :
       {cv::Point(264, 229), cv::Point(271, 222), cv::Point(262, 229), cv::Point(271, 220), cv::Point(271, 237)})
    EXPECT_EQ(frame.at<cv::Vec3b>(p), map.at<cv::Vec3b>(p)) << p;

  // Everything the marker changed lies in its box; the rest is the trail.
  for (const cv::Point& p : changed(frame, trail)) {
    EXPECT_GE(p.x, 263) << p;
    EXPECT_LE(p.x, 287) << p;
    EXPECT_GE(p.y, 221) << p;
    EXPECT_LE(p.y, 236) << p;
    EXPECT_EQ(frame.at<cv::Vec3b>(p), kBlue) << p;
  }
}

TEST_F(BrastelDrawing, HeadingHalfPiPointsTheTipUp) {
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(0, 0, brastel::kHalfPi)));
  EXPECT_EQ(frame.at<cv::Vec3b>(214, 271), kBlue);
  EXPECT_EQ(frame.at<cv::Vec3b>(229, 286), map.at<cv::Vec3b>(229, 286));
  for (const cv::Point& p : changed(frame, trail)) EXPECT_LE(p.y, 237) << p;
}

TEST_F(BrastelDrawing, HalfPixelPositionsAndAnOffsetPoseLandWhereRounded) {
  struct Case {
    double x, y;
    cv::Point dot;
  } cases[] = {{0.0066, 0, {272, 229}}, {-0.0066, 0, {270, 229}}, {1.0, -0.5, {347, 267}}};
  for (const Case& c : cases) {
    cv::Mat t = map.clone(), f = map.clone();
    ASSERT_TRUE(brastel::draw_cycle(t, f, pose(c.x, c.y, 0)));
    EXPECT_EQ(t.at<cv::Vec3b>(c.dot), kRed) << c.x;
    EXPECT_EQ(f.at<cv::Vec3b>(c.dot + cv::Point(15, 0)), kBlue) << c.x;  // the tip
    cv::Rect box;
    // The union of one-pixel rectangles is the dot's bounding box, and its middle must be the
    // expected pixel: a dot covering x = 271 to 273 gives 271 + 3 / 2 = 272.
    for (const cv::Point& p : changed(t, map)) box |= cv::Rect(p, cv::Size(1, 1));
    EXPECT_EQ(box.x + box.width / 2, c.dot.x) << c.x;
    EXPECT_EQ(box.y + box.height / 2, c.dot.y) << c.x;
  }
}

TEST_F(BrastelDrawing, TrailKeepsEveryDotAndARepeatedPoseAddsNone) {
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(0, 0, 0)));
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(1.0, -0.5, 0)));
  const cv::Mat afterTwo = trail.clone();
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(1.0, -0.5, 1.0)));
  EXPECT_TRUE(changed(trail, afterTwo).empty());
  EXPECT_EQ(trail.at<cv::Vec3b>(229, 271), kRed);
  EXPECT_EQ(trail.at<cv::Vec3b>(267, 347), kRed);
  // The frame shows the old dot, now without a marker on it.
  EXPECT_EQ(frame.at<cv::Vec3b>(229, 271), kRed);
  // The first marker's tip was at this pixel. Seeing the map here again shows that the frame is
  // rebuilt from the trail, not painted over.
  EXPECT_EQ(frame.at<cv::Vec3b>(229, 286), map.at<cv::Vec3b>(229, 286));
}

TEST_F(BrastelDrawing, PosesOffThePictureAreClippedWithoutFailing) {
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(-10.0, 0, 0)));  // a few metres left of it
  EXPECT_TRUE(changed(frame, map).empty());
  // Dot just off the left edge: only the part of the marker inside shows.
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(-3.6, 0, 0)));
  // -3.6 m is -272.7 pixels, rounded to -273, which puts the dot's centre at x = -2, too far left
  // to touch the picture. The tip reaches x = 13, inside the limit of 14 below.
  EXPECT_TRUE(changed(trail, map).empty());
  EXPECT_FALSE(changed(frame, map).empty());
  for (const cv::Point& p : changed(frame, map)) EXPECT_LE(p.x, 14) << p;
}

TEST_F(BrastelDrawing, UnusablePosesDrawNothingButTheTrailStillShows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // This leaves a marker in the frame. The refused poses below must still clear it, because the
  // frame is compared with the trail alone.
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, pose(1.0, -0.5, 0)));
  const cv::Mat before = trail.clone();
  for (const RTC::Pose2D& p :
       {pose(nan, 0, 0), pose(0, inf, 0), pose(0, 0, nan), pose(0, 0, -inf), pose(1e300, 1e300, 0)}) {
    EXPECT_FALSE(brastel::draw_cycle(trail, frame, p));
    EXPECT_TRUE(changed(trail, before).empty());
    EXPECT_TRUE(changed(frame, before).empty());
  }
}

TEST(BrastelDrawingWithoutMap, EmptyImagesAreLeftAlone) {
  cv::Mat trail, frame;
  EXPECT_FALSE(brastel::draw_cycle(trail, frame, pose(0, 0, 0)));
  EXPECT_TRUE(trail.empty());
  EXPECT_TRUE(frame.empty());
  cv::Mat picture(10, 10, CV_8UC3, cv::Scalar(200, 200, 200)), none;
  // A pose off the picture still returns true, so the false expected here is due to the empty
  // frame, not to the origin pixel lying outside 10 x 10.
  EXPECT_FALSE(brastel::draw_cycle(picture, none, pose(0, 0, 0)));
  EXPECT_TRUE(none.empty());
}

TEST(BrastelMap, FitsTheOriginAndReachesThePlotArea) {
  const cv::Mat map = brastel_test::decodedMap();
  ASSERT_FALSE(map.empty());
  cv::Point corner;
  // The corner falls at pixel (271 + 606, 229 + 455) = (877, 684). Indices start at 0, so the
  // picture needs at least 878 columns and 685 rows, hence the strict comparisons.
  ASSERT_TRUE(brastel::world_to_pixel(8.0, -6.0, &corner));
  EXPECT_GT(map.cols, corner.x);
  EXPECT_GT(map.rows, corner.y);
  // The origin lies on open floor, where the red and blue marks show.
  const cv::Vec3b floor = map.at<cv::Vec3b>(229, 271);
  EXPECT_GT(floor[0] + floor[1] + floor[2], 3 * 180);
}

}  // namespace
