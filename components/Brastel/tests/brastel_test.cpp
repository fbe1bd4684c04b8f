/*
 * Tests the display component at two levels: inside the test process, stepped cycle by cycle
 * through a harness, and as the built program run in a process of its own. Image tests compare
 * single pixels of the trail and frame with positions worked out from the map scale, while window
 * tests grab the window from a virtual X server and look for the expected frame in it. That server
 * is started before the first test and shared by them. Each test enters its own working folder
 * before a component or program starts, because the map is opened by relative name.
 */
#include "Brastel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "map_fixture.h"
#include "map_geometry.h"
#include "pose_drawing.h"
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"
#include "support/messages.h"
#include "support/temp_folder.h"
#include "support/xvfb_display.h"
#include "window_grab.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

// Channel order is blue, green, red, as in the drawing code. Exact comparison works because the 4-
// and 8-connected lines are not antialiased and leave no blended colours.
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kBlue(255, 0, 0);

// One virtual X server for the whole test program: the GUI toolkit stays
// bound to the first display it connects to.
class XvfbEnvironment : public ::testing::Environment {
 public:
  // DISPLAY must be set before a component is created, since onInitialize reads it to decide
  // whether a window can open.
  void SetUp() override {
    m_server.reset(new support::XvfbDisplay);
    ASSERT_TRUE(m_server->running()) << "cannot start Xvfb";
    setenv("DISPLAY", m_server->name().c_str(), 1);
  }
  void TearDown() override { m_server.reset(); }
  static std::string display() { return m_server ? m_server->name() : std::string(); }
  static std::string status() { return m_server ? m_server->status() : std::string("no server"); }

 private:
  static std::unique_ptr<support::XvfbDisplay> m_server;
};
std::unique_ptr<support::XvfbDisplay> XvfbEnvironment::m_server;
::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Runs each test in an empty working directory, with or without the map.
class WorkingDirectory {
 public:
  // Without the map the folder stays empty, which is how the load failure is provoked.
  explicit WorkingDirectory(bool withMap) {
    if (withMap) support::writeFile(m_folder.file("509map.jpg"), support::readFile(brastel_test::deployedMapPath()));
  }
  const std::string& path() const { return m_folder.path(); }

 private:
  support::WorkingFolder m_folder{"brastel-test-"};
};

using support::pose;

// Member order matters: dir is built first, so the map is in place before SetUp creates the
// component, and it is destroyed last, after the writer and the harness.
struct BrastelTest : ::testing::Test {
  WorkingDirectory dir{true};
  cv::Mat map = brastel_test::decodedMap();
  Harness h;
  Brastel* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> in;

  void SetUp() override {
    ASSERT_FALSE(map.empty());
    // A failed creation and a component of another type both end as null here, so the next
    // assertion covers the two.
    c = dynamic_cast<Brastel*>(h.create(BrastelInit, "Brastel"));
    ASSERT_NE(c, nullptr);
    in = h.feed<Kesh::TimedPose2D>(c, "position");
    // A queued input, so that one test can hand several poses to successive cycles.
    c->findInPort("position")->setKind(RTC::InPortKind::Stream);
  }
};

TEST_F(BrastelTest, ProfileAndPort) {
  ASSERT_EQ(c->inPorts().size(), 1u);
  EXPECT_EQ(c->inPorts()[0]->name(), "position");
  EXPECT_EQ(c->inPorts()[0]->typeName(), "TimedPose2D");
  EXPECT_EQ(c->getProperties().getProperty("description"), "${rtcParam.description}");
  EXPECT_EQ(c->getProperties().getProperty("max_instance"), "1");
  EXPECT_FALSE(c->windowOpen());  // opened by the first cycle, on the drawing thread
}

TEST_F(BrastelTest, BeforeAnyPoseTheZeroPoseIsDrawn) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c);
  EXPECT_TRUE(c->windowOpen());
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
  // at() takes row, then column: the world origin is u 271, v 229. With heading 0 the tip lies 15
  // px to the right, in column 286.
  EXPECT_EQ(c->trailImage().at<cv::Vec3b>(229, 271), kRed);
  EXPECT_EQ(c->frameImage().at<cv::Vec3b>(229, 286), kBlue);
}

TEST_F(BrastelTest, TrailSurvivesReactivationAndIdleCyclesRedrawTheLastPose) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // 1.0 / 0.0132 = 75.76 rounds to 76, so u = 271 + 76 = 347; -0.5 / 0.0132 = -37.88 rounds to
  // -38, so v = 229 + 38 = 267.
  in->write(pose(1.0, -0.5, 0));
  h.step(c);
  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  in->write(pose(-1.0, 1.0, 0));
  in->write(pose(0.5, 0.5, brastel::kHalfPi));
  h.step(c, 3);  // inactive: the samples wait
  // This is the pixel of the first waiting pose, (-1.0, 1.0); it still has the map's own colour,
  // so the inactive steps drew nothing.
  EXPECT_EQ(c->trailImage().at<cv::Vec3b>(153, 195), map.at<cv::Vec3b>(153, 195));
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  h.step(c, 2);  // one sample per cycle, oldest first
  // trailImage() returns a reference to the live image, so without clone() the comparison below
  // would set the trail against itself.
  const cv::Mat trailAfter = c->trailImage().clone();
  h.step(c, 2);  // nothing new: same trail, marker still at the last pose

  const cv::Mat& trail = c->trailImage();
  EXPECT_EQ(trail.at<cv::Vec3b>(267, 347), kRed);  // (1.0, -0.5)
  EXPECT_EQ(trail.at<cv::Vec3b>(153, 195), kRed);  // (-1.0, 1.0)
  EXPECT_EQ(trail.at<cv::Vec3b>(191, 309), kRed);  // (0.5, 0.5)
  cv::Mat diff;
  cv::absdiff(trail, trailAfter, diff);
  // countNonZero takes a single channel; reshape(1) lays the three colour channels out as one
  // without copying.
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
  EXPECT_EQ(c->frameImage().at<cv::Vec3b>(176, 309), kBlue);  // tip straight above (309, 191)
  EXPECT_EQ(c->frameImage().at<cv::Vec3b>(267, 347), kRed);   // old dots show in the frame
}

TEST_F(BrastelTest, AnUndrawablePoseIsReportedOnceAndNotDrawn) {
  LogCapture log;
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  in->write(pose(1.0, -0.5, 0));
  h.step(c);
  const cv::Mat trailBefore = c->trailImage().clone();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  in->write(pose(nan, 0, 0));
  in->write(pose(0, 0, std::numeric_limits<double>::infinity()));
  // Two cycles take one bad pose each and two find no new sample. The infinite heading follows the
  // NaN position directly, so it adds no second warning.
  h.step(c, 4);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
  cv::Mat diff;
  cv::absdiff(c->trailImage(), trailBefore, diff);
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
  // The frame equals the bare trail, so the marker of the last good pose has gone too.
  cv::absdiff(c->frameImage(), trailBefore, diff);
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);  // no marker anywhere
  EXPECT_EQ(log.messages(RTC::Logger::WARN),
            std::vector<std::string>{"pose (nan, 0.000000, 0.000000) cannot be drawn; waiting for a usable one"});
  in->write(pose(0, 0, 0));
  h.step(c);
  EXPECT_EQ(c->trailImage().at<cv::Vec3b>(229, 271), kRed);
}

TEST_F(BrastelTest, WindowShowsTheFrameAndShutdownClosesIt) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  in->write(pose(1.0, -0.5, 0));
  h.step(c);
  in->write(pose(0, 0, brastel::kHalfPi));
  // The window maps and paints as it handles its events, a cycle or two.
  cv::Point at(-1, -1);
  // The first step reads the new pose and the later ones redraw it, so the frame searched for
  // stays the same. No sleep is needed, as each step already waits for window events.
  for (int i = 0; i < 100 && at.x < 0; ++i) {
    h.step(c);
    at = brastel_test::locate(brastel_test::grabWindow(XvfbEnvironment::display(), "Display"), c->frameImage());
  }
  ASSERT_GE(at.x, 0) << "the frame never appeared in the window; " << XvfbEnvironment::status();
  const cv::Mat shown =
      brastel_test::grabWindow(XvfbEnvironment::display(), "Display")(cv::Rect(at, c->frameImage().size()));
  // The first pose's dot is still visible, and the tip of the upward marker is 15 px above the
  // origin: 229 - 15 = 214.
  EXPECT_EQ(shown.at<cv::Vec3b>(267, 347), kRed);
  EXPECT_EQ(shown.at<cv::Vec3b>(214, 271), kBlue);

  // Stopping the context leads to onShutdown, which closes the window. The X server may drop it a
  // little later, so the loop below polls, sleeping 20 ms between tries.
  h.context(c).stop();
  EXPECT_FALSE(c->windowOpen());
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = brastel_test::grabWindow(XvfbEnvironment::display(), "Display").empty();
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone);
}

TEST(BrastelInitialisation, MissingMapGivesTheLoadErrorAndNoWindow) {
  WorkingDirectory dir(false);
  Harness h;
  // Capture has to begin before create, because the message is printed during onInitialize.
  testing::internal::CaptureStderr();
  EXPECT_EQ(h.create(BrastelInit, "Brastel"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("509map.jpg: LOAD ERROR\n"), std::string::npos) << err;
}

TEST(BrastelInitialisation, NoDisplayIsAClearErrorNotACrash) {
  // The map is present here, so initialisation gets past the picture and fails at the display
  // check.
  WorkingDirectory dir(true);
  const std::string saved = XvfbEnvironment::display();
  struct Case {
    const char* display;  // null: unset
    std::string error;
  } cases[] = {
      {nullptr, "cannot open the window \"Display\": no display available (DISPLAY is not set)"},
      {"", "cannot open the window \"Display\": no display available (DISPLAY is not set)"},
      {":171", "cannot open the window \"Display\": no display available (cannot connect to X display \":171\")"},
  };
  // The display check reads DISPLAY anew at each initialisation, so changing it between cases
  // takes effect. Unset and empty share one message because both count as not set.
  for (const Case& k : cases) {
    if (k.display)
      setenv("DISPLAY", k.display, 1);
    else
      unsetenv("DISPLAY");
    LogCapture log;
    // A new harness for each case starts the instance numbering again, which is why the expected
    // text names Brastel0 each time.
    Harness h;
    EXPECT_EQ(h.create(BrastelInit, "Brastel"), nullptr);
    const auto errors = log.messages(RTC::Logger::ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "cannot create Brastel0: onInitialize returned an error: " + k.error);
  }
  setenv("DISPLAY", saved.c_str(), 1);
}

// Everything a finished program wrote on standard error.
std::string readFile(const std::string& path) {
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened gives an empty string.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BrastelProgram, WithoutTheMapItSaysSoAndEndsWithStatusOne) {
  WorkingDirectory dir(false);
  const std::string errPath = dir.path() + "/stderr.txt";
  int status;
  {
    RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Brastel"}, errPath);
    status = p.wait(20);
  }
  const std::string err = readFile(errPath);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // (the picture library may warn first, in its own words)
  const std::string said =
      "509map.jpg: LOAD ERROR\nBrastel: cannot create Brastel0: onInitialize returned an error: cannot read the map "
      "picture 509map.jpg in the working folder\n";
  // The sizes are unsigned, so a shorter output must stop the test here, before the subtraction
  // below wraps around.
  ASSERT_GE(err.size(), said.size()) << err;
  EXPECT_EQ(err.substr(err.size() - said.size()), said);
}

TEST(BrastelProgram, ShowsTheWindowFromItsOwnThreadAndStopsCleanly) {
  WorkingDirectory dir(true);
  RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Brastel", "-o", "manager.components.activate:all"},
                          dir.path() + "/stderr.txt");
  // No pose comes in: the program draws the zero pose on the map.
  cv::Mat trail = brastel_test::decodedMap(), frame = trail.clone();
  // The expected picture is made by the same draw_cycle from the same zero pose, so it can be
  // matched with what the program shows.
  ASSERT_TRUE(brastel::draw_cycle(trail, frame, RTC::Pose2D()));
  cv::Point at(-1, -1);
  for (int i = 0; i < 500 && at.x < 0; ++i) {
    at = brastel_test::locate(brastel_test::grabWindow(XvfbEnvironment::display(), "Display"), frame);
    if (at.x < 0) usleep(20000);
  }
  // A non-fatal check, so that a missing window still lets the test interrupt the program and
  // report its exit status and error output.
  EXPECT_GE(at.x, 0) << "the frame never appeared in the program's window; " << XvfbEnvironment::status();
  p.signal(SIGINT);
  const int status = p.wait(20);
  const std::string err = readFile(dir.path() + "/stderr.txt");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
}

}  // namespace
