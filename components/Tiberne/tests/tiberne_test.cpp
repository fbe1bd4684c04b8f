#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Tiberne.h"
#include "heading.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

using support::pose;

// Ends the capture begun by CaptureStdout. The two calls must be paired, as only one capture of
// stdout can be open at a time.
std::string capturedStdout() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Besides the pose, this demands a zero stamp and empty id and error, so a relay that copied the
// whole odometry sample would fail on stamped input.
void expectPose(const Kesh::TimedPose2D& p, double x, double y, double heading) {
  EXPECT_DOUBLE_EQ(p.data.position.x, x);
  EXPECT_DOUBLE_EQ(p.data.position.y, y);
  EXPECT_DOUBLE_EQ(p.data.heading, heading);
  EXPECT_EQ(p.tm.sec, 0u);
  EXPECT_EQ(p.tm.nsec, 0u);
  EXPECT_EQ(p.id.length(), 0u);
  EXPECT_EQ(p.error.length(), 0u);
}

class TiberneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.create(TiberneInit, "Tiberne");
    ASSERT_NE(c, nullptr);
    out = h.listen<Kesh::TimedPose2D>(c, "dp_out0");
    odm = h.feed<Kesh::TimedPose2D>(c, "dp_odmIn");
    ceil = h.feed<Kesh::TimedPose2D>(c, "dp_ceilIn");
  }
  // Activates and runs the start phase; drops what it wrote.
  void pastStartPhase() {
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
    h.step(c, Tiberne::startPhaseCycles);
    // One write comes from onActivated and 20 from the start phase.
    ASSERT_EQ(out->drain().size(), 21u);
  }

  // Declared before the readers and writers, so it is destroyed after them.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedPose2D>> out;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> odm;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> ceil;
};
}  // namespace

TEST(WrapHeadingOnce, OneTurnAtMostAndTheBoundsStay) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in, out;
  } cases[] = {{0.5, 0.5},
               {kPi, kPi},
               {-kPi, -kPi},
               {3.5, 3.5 - kTwoPi},
               {-3.5, -3.5 + kTwoPi},
               {10.0, 10.0 - kTwoPi},
               {-10.0, -10.0 + kTwoPi},
               {inf, inf}};
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(tiberne::wrap_heading_once(k.in), k.out) << k.in;
}

TEST(TiberneComponent, ProfileAndPorts) {
  Harness h;
  testing::internal::CaptureStdout();
  auto* c = h.create(TiberneInit, "Tiberne");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(capturedStdout(), "");
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("description"), "${rtcParam.description}");
  EXPECT_EQ(p.getProperty("version"), "1.0.0");
  EXPECT_EQ(p.getProperty("vendor"), "Tolvane");
  EXPECT_EQ(p.getProperty("activity_type"), "PERIODIC");
  EXPECT_EQ(p.getProperty("max_instance"), "1");
  EXPECT_FALSE(p.hasKey("exec_cxt.periodic.rate"));
  // The first instance is still alive in this harness, so the limit from max_instance makes the
  // second create return null.
  EXPECT_EQ(h.create(TiberneInit, "Tiberne"), nullptr);  // one instance per process

  ASSERT_EQ(c->inPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->name(), "dp_odmIn");
  EXPECT_EQ(c->inPorts()[1]->name(), "dp_ceilIn");
  EXPECT_EQ(c->inPorts()[1]->typeName(), "TimedPose2D");
  ASSERT_EQ(c->outPorts().size(), 1u);
  EXPECT_EQ(c->outPorts()[0]->name(), "dp_out0");
  EXPECT_EQ(c->outPorts()[0]->typeName(), "TimedPose2D");
}

// The binding defaults (3.29, 7.70, -1.571) are replaced by the active
// set's values after onInitialize; only keys the active set lacks keep them.
TEST(TiberneComponent, TheActiveSetDecidesTheStartPose) {
  struct Case {
    const char* creation;
    double x, y, theta;
  } cases[] = {
      {"Tiberne", 3.24, 7.81, -1.57},  // profile's default set is active
      {"Tiberne?config.active_set=bench", 3.29, 7.70, -1.571},
      {"Tiberne?conf.bench.startY=1.5&config.active_set=bench", 3.29, 1.5, -1.571},
  };
  for (const Case& k : cases) {
    Harness h;
    auto* c = h.create(TiberneInit, k.creation);
    ASSERT_NE(c, nullptr) << k.creation;
    auto out = h.listen<Kesh::TimedPose2D>(c, "dp_out0");
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
    auto poses = out->drain();
    ASSERT_EQ(poses.size(), 1u) << k.creation;
    expectPose(poses[0], k.x, k.y, k.theta);
  }
}

TEST_F(TiberneTest, StartPhaseWritesTheStartPoseTwentyOneTimesAndHoldsOdometryBack) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  ASSERT_EQ(out->drain().size(), 1u);
  // Both poses arrive during the start phase and must neither be published nor lost before it
  // ends.
  odm->write(pose(1, 1, 0.1));
  odm->write(pose(2, 2, 0.2));
  ceil->write(pose(9, 9, 0.9));
  h.step(c, Tiberne::startPhaseCycles);
  EXPECT_EQ(capturedStdout(), "");
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 20u);
  for (const auto& p : poses) expectPose(p, 3.24, 7.81, -1.57);

  // The first execution after the phase relays the newest pending pose.
  testing::internal::CaptureStdout();
  // Pose 1 is read and overwritten by pose 2 in the same cycle, so only the second is written. The
  // leading 1 in the line is the flag set by a successful read, not a count of samples.
  h.step(c);
  EXPECT_EQ(capturedStdout(), "1 : X=2.000000 Y=2.000000 Th=0.200000\n");
  poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  expectPose(poses[0], 2, 2, 0.2);

  // Silent without odometry data; a later pose goes out in the next cycle.
  h.step(c, 3);
  EXPECT_TRUE(out->drain().empty());
  odm->write(pose(3, 3, 0.3));
  h.step(c);
  poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  expectPose(poses[0], 3, 3, 0.3);
}

TEST_F(TiberneTest, ThreePendingSamplesGiveOneWriteOfTheNewestAndOneLine) {
  pastStartPhase();
  odm->write(pose(1, 0, 0));
  odm->write(pose(2, 0, 0));
  // The stamp and id are set to nonzero values so that expectPose can tell whether they leak into
  // the output.
  Kesh::TimedPose2D stamped = pose(3, -4.5, 1);
  stamped.tm.sec = 7;
  stamped.tm.nsec = 8;
  stamped.id.length(1);
  stamped.id[0] = 42;
  odm->write(stamped);
  testing::internal::CaptureStdout();
  h.step(c);
  EXPECT_EQ(capturedStdout(), "1 : X=3.000000 Y=-4.500000 Th=1.000000\n");
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  expectPose(poses[0], 3, -4.5, 1);  // stamp and id are not relayed
}

TEST_F(TiberneTest, RelayedHeadingsAreWrappedOnce) {
  pastStartPhase();
  struct Case {
    double in, out;
    const char* line;
  } cases[] = {
      {3.5, 3.5 - kTwoPi, "1 : X=0.000000 Y=0.000000 Th=-2.783185\n"},
      {-3.5, -3.5 + kTwoPi, "1 : X=0.000000 Y=0.000000 Th=2.783185\n"},
      {10.0, 10.0 - kTwoPi, "1 : X=0.000000 Y=0.000000 Th=3.716815\n"},
      {kPi, kPi, "1 : X=0.000000 Y=0.000000 Th=3.141593\n"},
  };
  // The cases share one activation: once the start phase is over, a step with one new pose gives
  // one write and one line.
  for (const Case& k : cases) {
    odm->write(pose(0, 0, k.in));
    testing::internal::CaptureStdout();
    h.step(c);
    EXPECT_EQ(capturedStdout(), k.line);
    auto poses = out->drain();
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_DOUBLE_EQ(poses[0].data.heading, k.out) << k.in;
  }
}

// Nothing reads dp_ceilIn, so execute returns at the odometry test and writes nothing.
TEST_F(TiberneTest, SecondPoseInputChangesNothing) {
  pastStartPhase();
  ceil->write(pose(5, 5, 0.5));
  h.step(c, 3);
  EXPECT_TRUE(out->drain().empty());
}

TEST_F(TiberneTest, ReactivationRestartsTheStartPhaseWithTheCurrentValues) {
  pastStartPhase();
  odm->write(pose(1, 2, 0.3));
  h.step(c);
  ASSERT_EQ(out->drain().size(), 1u);

  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_TRUE(out->drain().empty());  // deactivation writes nothing
  // The new value is requested while the component is inactive, and onActivated then copies it
  // into the pose; startY and startTheta keep the profile's values.
  ASSERT_TRUE(c->configuration().requestValue("startX", "-2.5"));
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  odm->write(pose(8, 8, 0.8));
  h.step(c, Tiberne::startPhaseCycles);
  auto poses = out->drain();
  // Again 1 + 20 writes, which shows that the counter started over; the pose (8, 8) written
  // meanwhile appears only in the following step.
  ASSERT_EQ(poses.size(), 21u);
  for (const auto& p : poses) expectPose(p, -2.5, 7.81, -1.57);
  h.step(c);
  poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  expectPose(poses[0], 8, 8, 0.8);
}
