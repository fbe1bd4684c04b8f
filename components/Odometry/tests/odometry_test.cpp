/*
 * Drives the odometry component through a harness: reference poses and wheel samples go in, one
 * cycle at a time is stepped, and the poses, printed lines and log messages that come out are
 * compared. The fixture creates and connects a component for each test but leaves activation to
 * the test, since some tests act before it or expect it to be refused. Inputs are queued, so
 * samples can be written ahead and consumed by later cycles. Draining the output removes what it
 * returns, so each drain shows just the poses written since the one before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Odometry.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const char kTimeStepError[] =
    "== [ERROR(timeStep)] [Old or Same] timestamp's data were send, so couldn't calculate "
    "Odometry position values. ";

// Builds a stamped sample with the angles in index order, not by side: with the default wheel IDs
// index 0 is the right wheel and index 1 the left. The list sets the length, so a short or empty
// list makes a sample that lacks a wheel.
RTC::TimedDoubleSeq wheels(unsigned sec, unsigned nsec, std::initializer_list<double> angles) {
  RTC::TimedDoubleSeq s;
  s.tm.sec = sec;
  s.tm.nsec = nsec;
  s.data.length(static_cast<CORBA::ULong>(angles.size()));
  CORBA::ULong i = 0;
  for (double a : angles) s.data[i++] = a;
  return s;
}

using support::pose;

// getline drops the line ends, and a final newline adds no empty entry, so the result compares
// directly with a list of expected lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Ends a capture begun with CaptureStdout(), so each call needs its own start. Both the stream and
// the C buffer are flushed first; otherwise text still waiting in one of them could be missing
// from the result.
std::string capturedStdout() {
  std::cout.flush();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Holds one component with its two inputs and its output connected. A failed assertion in SetUp
// also keeps the test body from running, so the tests can use c without checking it again.
class OdometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.create(OdometryInit, "Odometry");
    ASSERT_NE(c, nullptr);
    out = h.listen<Kesh::TimedPose2D>(c, "OdometryPosition");
    wheelIn = h.feed<RTC::TimedDoubleSeq>(c, "CurrentWheelAngle");
    refIn = h.feed<Kesh::TimedPose2D>(c, "LocalizedPosition");
    // Queued inputs, so that one test can hand several samples to successive cycles.
    for (RTC::InPortBase* p : c->inPorts()) p->setKind(RTC::InPortKind::Stream);
  }
  // A failed assertion here returns from set() alone: the failure is recorded, but the calling
  // test goes on.
  void set(const char* name, const char* value) { ASSERT_TRUE(c->configuration().requestValue(name, value)); }

  // Declared first and so destroyed last, after the reader and writers obtained from it.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedPose2D>> out;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedDoubleSeq>> wheelIn;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> refIn;
};
}  // namespace

// Uses its own harness instead of the fixture, because the line printed during creation has to be
// captured and the fixture would already have created the component.
TEST(OdometryComponent, ProfilePortsParametersAndLifecycleLines) {
  Harness h;
  testing::internal::CaptureStdout();
  auto* c = h.create(OdometryInit, "Odometry");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(capturedStdout(), "OnInitialize()\n");

  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("implementation_id"), "Odometry");
  EXPECT_EQ(p.getProperty("description"), "detect position by Odometry");
  EXPECT_EQ(p.getProperty("vendor"), "Tolvane Marquel");
  EXPECT_EQ(p.getProperty("category"), "Localization");
  EXPECT_EQ(p.getProperty("max_instance"), "10");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "1000.0");

  ASSERT_EQ(c->inPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->name(), "CurrentWheelAngle");
  EXPECT_EQ(c->inPorts()[0]->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->inPorts()[1]->name(), "LocalizedPosition");
  EXPECT_EQ(c->inPorts()[1]->typeName(), "TimedPose2D");
  ASSERT_EQ(c->outPorts().size(), 1u);
  EXPECT_EQ(c->outPorts()[0]->name(), "OdometryPosition");

  // Names and values are collected in order, so a reordered parameter fails as well as a changed
  // default.
  std::vector<std::string> names, values;
  for (const auto& e : c->configuration().current()) {
    names.push_back(e.name);
    values.push_back(e.value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"leftWheelID", "rightWheelID", "radiusOfLeftWheel", "radiusOfRightWheel",
                                             "lengthOfAxle", "radiusOfBodyArea"}));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "0", "0.018", "0.018", "0.078", "0.15"}));

  testing::internal::CaptureStdout();
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_EQ(capturedStdout(), "on Activated\non Deactivated\n");
}

TEST_F(OdometryTest, WithoutAReferencePoseWheelSamplesGiveNoOutput) {
  refIn->write(pose(1, 2, 0));  // pending before activation: discarded by it
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  for (unsigned i = 0; i < 5; ++i) wheelIn->write(wheels(1, i * 1000, {0.1 * i, 0.1 * i}));
  // Eight cycles for five samples, so the last three also cover an empty wheel queue.
  h.step(c, 8);
  EXPECT_TRUE(out->drain().empty());
}

// The first usable sample has no earlier one to be measured against: the pose is the reference
// unchanged, old and new angles are printed alike, and both differences are 0. The output carries
// the stamp of the wheel sample.
TEST_F(OdometryTest, FirstStepWritesTheReferenceWithTheWheelStampAndTraces) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(1, 2, 0.5));
  wheelIn->write(wheels(5, 250, {0.4, 0.3}));  // right wheel at index 0, left at 1
  testing::internal::CaptureStdout();
  h.step(c);
  EXPECT_EQ(lines(capturedStdout()), (std::vector<std::string>{
                                         " [INITIALIZED] X = 1 , Y = 2 , THETA =0.5",
                                         " [INITIALIZED] Angle[L] = 0.3 , Angle[R] = 0.4",
                                         "    Ang[R] = 0.4    Ang[L] = 0.3",
                                         " AngOld[R] = 0.4 AngOld[L] = 0.3",
                                         "       [R] = 0       [L] = 0",
                                     }));
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  EXPECT_EQ(poses[0].data.position.x, 1.0);
  EXPECT_EQ(poses[0].data.position.y, 2.0);
  EXPECT_EQ(poses[0].data.heading, 0.5);
  EXPECT_EQ(poses[0].tm.sec, 5u);
  EXPECT_EQ(poses[0].tm.nsec, 250u);
  EXPECT_EQ(poses[0].id.length(), 0u);
  EXPECT_EQ(poses[0].error.length(), 0u);
}

TEST_F(OdometryTest, StraightStepsTakeOneSamplePerCycleAndAverageTheSpeeds) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(10, 0, {0, 0}));
  wheelIn->write(wheels(10, 10000000, {0.1, 0.1}));
  wheelIn->write(wheels(10, 20000000, {0.2, 0.2}));
  // Three samples are waiting, yet one cycle consumes one and writes one pose.
  h.step(c);
  EXPECT_EQ(out->drain().size(), 1u);
  h.step(c, 2);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 2u);
  // v = 0.018 m * 10 rad/s; the first moving step averages with v = 0.
  EXPECT_NEAR(poses[0].data.position.x, 0.18 * 0.5 * 0.01, 1e-12);
  // Now both speeds in the mean are 0.18 m/s, so this step adds 0.0018 m and x reaches 0.0027 m.
  EXPECT_NEAR(poses[1].data.position.x, 0.0009 + 0.18 * 0.01, 1e-12);
  EXPECT_EQ(poses[1].data.position.y, 0.0);
  EXPECT_EQ(poses[1].data.heading, 0.0);
  EXPECT_EQ(poses[1].tm.nsec, 20000000u);
}

TEST_F(OdometryTest, RightWheelAloneTurnsOnAChord) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(0, 0, {0, 0}));
  wheelIn->write(wheels(0, 100000000, {0.1, 0}));  // index 0 is the right wheel
  h.step(c, 2);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 2u);
  // The rim moves at 0.018 m/s on a 0.078 m axle, which is 0.2308 rad/s, for 0.1 s. That is above
  // one degree, so the chord rule applies.
  const double dth = 0.018 * 0.5 / 0.039 * 0.1;  // 0.02308 rad
  const double d = 2 * 0.039 * std::sin(dth / 2);
  EXPECT_NEAR(poses[1].data.heading, dth, 1e-12);
  EXPECT_NEAR(poses[1].data.position.x, d * std::cos(dth / 2), 1e-12);
  EXPECT_NEAR(poses[1].data.position.y, d * std::sin(dth / 2), 1e-12);
}

TEST_F(OdometryTest, EqualOrOlderStampsAreReportedAndTheNextIntegratesTheWholeInterval) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(10, 0, {0, 0}));
  wheelIn->write(wheels(10, 10000000, {0.1, 0.1}));
  h.step(c, 2);
  ASSERT_EQ(out->drain().size(), 2u);

  // The angles of the refused samples are far off on purpose: if one were kept as the old angle,
  // the next accepted step would be visibly wrong.
  wheelIn->write(wheels(10, 10000000, {5, 5}));  // same stamp
  wheelIn->write(wheels(10, 5000000, {6, 6}));   // older
  testing::internal::CaptureStdout();
  h.step(c, 2);
  EXPECT_EQ(lines(capturedStdout()), (std::vector<std::string>{kTimeStepError, kTimeStepError}));
  EXPECT_EQ(std::string(kTimeStepError).size(), 111u);
  EXPECT_TRUE(out->drain().empty());

  wheelIn->write(wheels(10, 30000000, {0.3, 0.3}));  // 0.2 rad in 0.02 s since the accepted one
  h.step(c);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  // From 0.1 to 0.3 rad in 0.02 s is again 10 rad/s, or 0.18 m/s, so the step is 0.0036 m and x
  // becomes 0.0045 m. Measured from a refused stamp or angle it would differ.
  EXPECT_NEAR(poses[0].data.position.x, 0.0009 + (0.18 + 0.18) * 0.5 * 0.02, 1e-12);
}

// Covers a gap after motion, a gap at rest and a normal step after them. The distance over a gap
// must come from the wheel angles alone, whatever its duration, and the warning must not repeat
// while gaps follow one another.
TEST_F(OdometryTest, AGapAfterMovingIsIntegratedFromTheWheelTravelAndLoggedOnce) {
  LogCapture log(RTC::Logger::WARN);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(10, 0, {0, 0}));
  wheelIn->write(wheels(10, 10000000, {0.1, 0.1}));      // 0.18 m/s
  wheelIn->write(wheels(1010, 10000000, {11.2, 11.2}));  // 1000 s later, 0.2 m further
  wheelIn->write(wheels(2010, 10000000, {11.2, 11.2}));  // 1000 s more at rest
  wheelIn->write(wheels(2010, 20000000, {11.3, 11.3}));  // moving again, 10 ms on
  h.step(c, 5);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 5u);
  const double first = 0.18 * 0.5 * 0.01;
  // 11.2 - 0.1 = 11.1 rad on a 0.018 m wheel is 0.1998 m. Averaging with the 0.18 m/s from before
  // the gap would add about 90 m over the 1000 s.
  EXPECT_NEAR(poses[2].data.position.x, first + 11.1 * 0.018, 1e-9);
  EXPECT_NEAR(poses[3].data.position.x, first + 11.1 * 0.018, 1e-9);
  // The second gap ended at rest, so the previous speed is 0 and the 0.1 rad step counts half,
  // 0.0009 m.
  EXPECT_NEAR(poses[4].data.position.x, first + 11.1 * 0.018 + 0.018 * 0.1 * 0.5, 1e-9);
  auto warnings = log.messages(RTC::Logger::WARN);
  // Two gaps in a row give a single warning. The normal step after them makes the next gap count
  // as new.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("wheel samples 1000.000 s apart"), std::string::npos) << warnings[0];

  // A later gap is told again.
  wheelIn->write(wheels(3010, 20000000, {11.3, 11.3}));
  h.step(c);
  EXPECT_EQ(log.messages(RTC::Logger::WARN).size(), 2u);
}

TEST_F(OdometryTest, ReferenceHeadingPiStaysAndBeyondPiWraps) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, kPi));
  wheelIn->write(wheels(1, 0, {0.2, 0.2}));
  h.step(c);
  refIn->write(pose(4, 5, 3.5));  // re-anchors the next step
  // The angles are the same as before, so there is no travel and the written pose shows the new
  // reference alone.
  wheelIn->write(wheels(2, 0, {0.2, 0.2}));
  h.step(c);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_EQ(poses[0].data.heading, kPi);
  // About -2.783, one whole turn below 3.5.
  EXPECT_DOUBLE_EQ(poses[1].data.heading, 3.5 - kTwoPi);
  EXPECT_EQ(poses[1].data.position.x, 4.0);
  EXPECT_EQ(poses[1].data.position.y, 5.0);
}

// One cycle takes in all waiting references. The trace shows the first, (1, 1, 0), while the pose
// starts from the last, (3, 3, 0.25).
TEST_F(OdometryTest, OfSeveralPendingReferencesTheLastCountsAndOnlyTheFirstIsPrinted) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(1, 1, 0));
  refIn->write(pose(2, 2, 0));
  refIn->write(pose(3, 3, 0.25));
  wheelIn->write(wheels(1, 0, {0, 0}));
  testing::internal::CaptureStdout();
  h.step(c);
  auto printed = lines(capturedStdout());
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0], " [INITIALIZED] X = 1 , Y = 1 , THETA =0");
  int referenceLines = 0;
  // rfind limited to position 0 matches at the start of the line only, and the comparison adds 1
  // or 0 to the count.
  for (const auto& l : printed) referenceLines += l.rfind(" [INITIALIZED] X", 0) == 0;
  EXPECT_EQ(referenceLines, 1);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  EXPECT_EQ(poses[0].data.position.x, 3.0);
  EXPECT_EQ(poses[0].data.heading, 0.25);
}

// Doubling the axle halves the turn for the same wheel motion: 0.02308 rad while the old value
// still holds, 0.01154 rad after the second activation.
TEST_F(OdometryTest, AxleChangeWhileActiveWaitsForTheNextActivation) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  set("lengthOfAxle", "0.156");
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(0, 0, {0, 0}));
  wheelIn->write(wheels(0, 100000000, {0.1, 0}));
  h.step(c, 2);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_NEAR(poses[1].data.heading, 0.018 * 0.5 / 0.039 * 0.1, 1e-12);

  h.deactivate(c);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(1, 0, {0, 0}));
  wheelIn->write(wheels(1, 100000000, {0.1, 0}));
  h.step(c, 2);
  poses = out->drain();
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_NEAR(poses[1].data.heading, 0.018 * 0.5 / 0.078 * 0.1, 1e-12);
}

// Each case breaks one rule: an index above 1, a negative index, both wheels on one index, a zero
// axle and a negative axle. Valid settings afterwards must still activate, so a refusal is not
// final.
TEST_F(OdometryTest, WheelIndicesOutsideTheTwoWheelsAreRefusedAtActivation) {
  struct Case {
    const char* left;
    const char* right;
    const char* axle;
  } cases[] = {{"2", "0", "0.078"}, {"1", "-1", "0.078"}, {"0", "0", "0.078"}, {"1", "0", "0"}, {"1", "0", "-0.078"}};
  for (const Case& k : cases) {
    // Created anew for each case, so a message logged for an earlier case cannot satisfy the check
    // of a later one.
    LogCapture log(RTC::Logger::ERROR);
    set("leftWheelID", k.left);
    set("rightWheelID", k.right);
    set("lengthOfAxle", k.axle);
    EXPECT_EQ(h.activate(c), RTC::RTC_ERROR) << k.left << " " << k.right << " " << k.axle;
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
    EXPECT_FALSE(log.messages(RTC::Logger::ERROR).empty());
    // A refused activation leaves the component in the Error state, and it has to be reset before
    // the next case can try to activate it.
    ASSERT_EQ(h.reset(c), RTC::RTC_OK);
  }
  set("leftWheelID", "0");
  set("rightWheelID", "1");
  set("lengthOfAxle", "0.078");
  // Swapped wheels are valid too: the two indices only have to be 0 and 1, in either order.
  EXPECT_EQ(h.activate(c), RTC::RTC_OK);
}

TEST_F(OdometryTest, ShortOrNonFiniteSamplesEndTheCycleWithoutWritingOrChangingState) {
  LogCapture log(RTC::Logger::WARN);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, 0));
  wheelIn->write(wheels(1, 0, {0.5}));  // left index 1 is missing
  wheelIn->write(wheels(1, 10, {}));
  // The NaN sits at index 0, the right wheel, while the left angle is usable: one bad wheel spoils
  // the sample.
  wheelIn->write(wheels(1, 20, {std::nan(""), 0}));
  h.step(c, 3);
  EXPECT_TRUE(out->drain().empty());
  EXPECT_EQ(log.messages(RTC::Logger::WARN).size(), 1u);  // one warning per run of them

  // Still the first usable sample after activation.
  testing::internal::CaptureStdout();
  wheelIn->write(wheels(2, 0, {0, 0}));
  h.step(c);
  // Had one of the unusable samples been accepted, this line would have been printed earlier and
  // would be missing from this capture.
  EXPECT_NE(capturedStdout().find(" [INITIALIZED] Angle[L] = 0 , Angle[R] = 0"), std::string::npos);
  ASSERT_EQ(out->drain().size(), 1u);

  // Angles that overflow the rates give no pose; the next sample
  // integrates from the last accepted one.
  wheelIn->write(wheels(2, 1, {1e308, -1e308}));
  // The angles are finite in themselves, but 1e308 rad within 1 ns is a rate beyond the range of
  // double, so the overflow appears only in the calculation.
  h.step(c);
  EXPECT_TRUE(out->drain().empty());
  EXPECT_FALSE(log.messages(RTC::Logger::ERROR).empty());
  wheelIn->write(wheels(2, 10000000, {0.1, 0.1}));
  h.step(c);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  // Measured from the sample at 2 s, 0.1 rad in 10 ms averaged with rest gives 0.0009 m. An
  // overflowed speed or angle left in the state would spoil this value.
  EXPECT_NEAR(poses[0].data.position.x, 0.0009, 1e-12);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

// An infinite heading must not count as a reference, so the component keeps waiting and writes
// nothing. The first finite reference then starts the output as usual.
TEST_F(OdometryTest, NonFiniteReferenceIsIgnored) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  refIn->write(pose(0, 0, std::numeric_limits<double>::infinity()));
  wheelIn->write(wheels(1, 0, {0, 0}));
  h.step(c);
  EXPECT_TRUE(out->drain().empty());
  refIn->write(pose(1, 0, 0));
  wheelIn->write(wheels(1, 1, {0, 0}));
  h.step(c);
  auto poses = out->drain();
  ASSERT_EQ(poses.size(), 1u);
  EXPECT_EQ(poses[0].data.position.x, 1.0);
}
