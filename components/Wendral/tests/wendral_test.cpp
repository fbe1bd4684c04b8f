/*
 * Drives the path follower as a whole component: each test writes poses and path segments to its
 * input ports, steps it and checks the text it prints and the velocities it sends. The fixture
 * makes and activates the component and connects its three ports before each test body. Expected
 * numbers come from the default parameters, so a step changes the forward speed by at most 0.1 and
 * the turn rate by at most 0.5. Steps go through cycle(), which waits for the clock first, because
 * a step without a later reading leaves the command unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PathSegment.h"
#include "Wendral.h"
#include "control.h"
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {
const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using support::pose;

// The arguments after the type stand in the order in which the component prints a segment, so an
// expected line such as "2 0.000000 ..." can be read off the call; r is not printed.
RTC::Path segment(short type, double x = 0, double y = 0, double theta = 0, double v = 0, double w = 0, double r = 0) {
  RTC::Path p;
  p.type = type;
  p.coordinate = 0;
  p.x = x;
  p.y = y;
  p.theta = theta;
  p.v = v;
  p.w = w;
  p.r = r;
  return p;
}

// Flushes first, so that text still held in the stdio buffer counts towards the capture being
// closed.
std::string capturedStdout() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The values are rounded to six decimals, so comparing this text hides the rounding noise of
// repeated 0.1 steps; tests that need a tighter bound read the output port.
std::string commandLines(double vx, double va) {
  char text[128];
  std::snprintf(text, sizeof text, "vx = %lf\nvy = %lf\nva = %lf\n", vx, 0.0, va);
  return text;
}

class WendralTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(make(WendralInit)); }
  // A test may call this again to go on with another component: c and the three port ends are then
  // replaced. A fatal assertion in here leaves only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void make(RTC::ModuleInitProc init) {
    testing::internal::CaptureStdout();
    c = h->create(init, "Wendral");
    EXPECT_EQ(capturedStdout(), "");  // initialisation prints nothing
    ASSERT_NE(c, nullptr);
    poseIn = h->feed<Kesh::TimedPose2D>(c, "position");
    pathIn = h->feed<RTC::Path>(c, "target_path");
    velocityOut = h->listen<Kesh::TimedVelocity2D>(c, "velocity");
    ASSERT_EQ(h->activate(c), RTC::RTC_OK);
  }
  // One cycle whose clock reading is surely later than the previous one's,
  // so its control step passes the time gate. Returns what it printed.
  std::string cycle() {
    // The gate's stored time is shared by all followers in the process. It came from this same
    // clock, so a reading later than t0 is also later than anything stored by a previous component
    // or test.
    const double t0 = wendral::get_time();
    while (wendral::get_time() <= t0) {
    }
    testing::internal::CaptureStdout();
    h->step(c);
    return capturedStdout();
  }
  // Runs `n` cycles and returns the commands they wrote, one per cycle
  // (earlier ones are dropped).
  std::vector<Kesh::TimedVelocity2D> cycles(int n) {
    velocityOut->drain();
    for (int i = 0; i < n; ++i) cycle();
    auto out = velocityOut->drain();
    // Checks that a command goes out in each cycle, also when its value does not change.
    EXPECT_EQ(out.size(), static_cast<size_t>(n));
    return out;
  }
  // Drives the command to (v, w) through a velocity segment.
  void driveAt(double v, double w) {
    pathIn->write(segment(PATH_VELOCITY, 0, 0, 0, v, w));
    // Eight steps are enough between any two commands within the default limits: from -0.4 to 0.4
    // takes 0.8 / 0.1 = 8 steps, and from -1.57 to 1.57 takes 7. A request beyond the limits would
    // be cut and fail the checks below.
    cycles(8);
    ASSERT_NEAR(wendral()->commanded_v, v, 1e-12);
    ASSERT_NEAR(wendral()->commanded_w, w, 1e-12);
  }
  Wendral* wendral() { return static_cast<Wendral*>(c); }

  // Declared before the port ends, so it is destroyed after them.
  std::unique_ptr<Harness> h = std::make_unique<Harness>();
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> poseIn;
  std::unique_ptr<RTC::testing::Writer<RTC::Path>> pathIn;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> velocityOut;
};
}  // namespace

TEST_F(WendralTest, ProfilePortsAndTenParameters) {
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("implementation_id"), "Wendral");
  EXPECT_EQ(p.getProperty("type_name"), "Wendral");
  EXPECT_EQ(p.getProperty("description"), "compornent");
  EXPECT_EQ(p.getProperty("activity_type"), "DataFlowComponent");
  EXPECT_EQ(p.getProperty("max_instance"), "10");
  EXPECT_EQ(p.getProperty("language"), "C++");
  EXPECT_EQ(p.getProperty("kind"), "");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "");
  ASSERT_EQ(c->inPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->typeName(), "TimedPose2D");
  EXPECT_EQ(c->inPorts()[1]->typeName(), "Path");
  ASSERT_EQ(c->outPorts().size(), 1u);
  EXPECT_EQ(c->outPorts()[0]->typeName(), "TimedVelocity2D");
  EXPECT_NE(c->findInPort("target_path"), nullptr);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"max_v", "0.4"},   {"max_w", "1.57"},  {"max_acc_v", "0.1"}, {"max_acc_w", "0.5"},  {"line_C1", "0.01"},
      {"line_K1", "800"}, {"line_K2", "300"}, {"line_K3", "400"},   {"line_Dist", "0.05"}, {"control_cycle", "0.001"}};
  auto params = c->configuration().current();
  // Fatal on a mismatch, because the loop indexes params by the expected count.
  ASSERT_EQ(params.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(params[i].name, expected[i].first);
    EXPECT_EQ(params[i].value, expected[i].second);
    // Each default must also appear in the profile properties, under the conf.default prefix.
    EXPECT_EQ(p.getProperty("conf.default." + expected[i].first), expected[i].second);
  }
}

TEST_F(WendralTest, ActivationRampsTheLastCommandDownToRestWritingEveryCycle) {
  driveAt(0.35, 1.2);
  ASSERT_EQ(h->deactivate(c), RTC::RTC_OK);
  EXPECT_EQ(cycle(), "");  // nothing while inactive
  EXPECT_TRUE(velocityOut->drain().empty());
  ASSERT_EQ(h->activate(c), RTC::RTC_OK);

  // The ramp starts from the command that deactivation left, 0.35 - 0.1 and 1.2 - 0.5, not from
  // zero. No segment line comes first, since none was written.
  EXPECT_EQ(cycle(), commandLines(0.25, 0.7));
  const double expected[][2] = {{0.15, 0.2}, {0.05, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  for (const auto& e : expected) EXPECT_EQ(cycle(), commandLines(e[0], e[1]));
  auto out = velocityOut->drain();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_NEAR(out[0].data.vx, 0.25, 1e-12);
  EXPECT_NEAR(out[0].data.va, 0.7, 1e-12);
  EXPECT_NEAR(out[2].data.vx, 0.05, 1e-12);
  for (const auto& s : out) {
    EXPECT_EQ(s.data.vy, 0.0);
    EXPECT_EQ(s.tm.sec, 0u);
    EXPECT_EQ(s.tm.nsec, 0u);
    EXPECT_EQ(s.id.length(), 0u);
    EXPECT_EQ(s.error.length(), 0u);
  }
  // Exact zero is expected: once the target is within one step, limit_change returns the target
  // itself.
  EXPECT_EQ(out.back().data.vx, 0.0);
  EXPECT_EQ(out.back().data.va, 0.0);
}

TEST_F(WendralTest, LineSegmentRampsTheSpeedAndSteersTowardsTheLine) {
  poseIn->write(pose(0, 0.1, 0));
  pathIn->write(segment(PATH_LINE, 0, 0, 0, 0.3));
  // The offset of 0.1 m is cut to line_Dist, 0.05, so the first turn rate is -0.001 * 800 * 0.05 =
  // -0.04.
  EXPECT_EQ(cycle(), "2 0.000000 0.000000 0.000000 0.300000 0.000000\n" + commandLines(0.1, -0.04));
  auto out = cycles(4);
  EXPECT_NEAR(out[0].data.vx, 0.2, 1e-12);
  EXPECT_NEAR(out[1].data.vx, 0.3, 1e-12);
  EXPECT_NEAR(out[3].data.vx, 0.3, 1e-12);
  // The pose stays put, so the offset term goes on adding -0.04 per step while damping takes back
  // 0.4 of the current rate: -0.064 comes next, and the rate tends to -0.1.
  for (const auto& s : out) EXPECT_LT(s.data.va, -0.04);  // keeps turning right, to the line
}

TEST_F(WendralTest, QueuedSegmentsAreTakenOnePerCycle) {
  pathIn->write(segment(PATH_VELOCITY, 0, 0, 0, 0.2, 0.0));
  pathIn->write(segment(PATH_STOP, 1, 2, 3, 4, 5));
  EXPECT_EQ(cycle(), "6 0.000000 0.000000 0.000000 0.200000 0.000000\n" + commandLines(0.1, 0));
  // A stop ignores the speeds it carries: 4 and 5 are printed but the command goes to zero.
  EXPECT_EQ(cycle(), "1 1.000000 2.000000 3.000000 4.000000 5.000000\n" + commandLines(0.0, 0));
  EXPECT_EQ(cycle(), commandLines(0.0, 0));
}

TEST_F(WendralTest, HoldAndUnknownTypesArePrintedAndHoldTheCommand) {
  // Negative types become huge unsigned numbers in path_following, so the one comparison with
  // PATH_VELOCITY turns them away together with 7 and 1000.
  for (short type : {0, 7, -1, 1000, -32768}) {
    driveAt(0.2, -0.3);
    pathIn->write(segment(type, 1, 2, 3, 0.4, 0.5));
    const std::string printed = cycle();
    EXPECT_EQ(printed,
              std::to_string(type) + " 1.000000 2.000000 3.000000 0.400000 0.500000\n" + commandLines(0.2, -0.3))
        << type;
    for (const auto& s : cycles(3)) {
      EXPECT_NEAR(s.data.vx, 0.2, 1e-12) << type;
      EXPECT_NEAR(s.data.va, -0.3, 1e-12) << type;
    }
    EXPECT_EQ(wendral()->m_segment.type, type);
  }
}

TEST_F(WendralTest, ACycleWithoutAPoseSteersFromThePreviousOne) {
  poseIn->write(pose(0.8, 0, 0));  // 0.2 m before the point
  pathIn->write(segment(PATH_POINT, 1, 0, 0, 0.4));
  auto out = cycles(4);
  // From the origin the speed would go on rising to 0.4.
  EXPECT_NEAR(out[0].data.vx, 0.1, 1e-12);
  // The remaining 0.2 m is less than the segment's 0.4, so it becomes the speed asked for and the
  // ramp ends there.
  EXPECT_NEAR(out[1].data.vx, 0.2, 1e-12);
  EXPECT_NEAR(out[3].data.vx, 0.2, 1e-12);
}

TEST_F(WendralTest, ASteeringSegmentBeforeAnyPoseWaitsForOne) {
  pathIn->write(segment(PATH_LINE, 0, 0, 0, 0.3));
  for (const auto& s : cycles(3)) {
    EXPECT_EQ(s.data.vx, 0.0);
    EXPECT_EQ(s.data.va, 0.0);
  }
  // The segment is not written again: it stayed in force while the robot was held, and the first
  // pose sets it going.
  poseIn->write(pose(0, 0.1, 0));
  auto out = cycles(1);
  EXPECT_NEAR(out[0].data.vx, 0.1, 1e-12);
  EXPECT_NEAR(out[0].data.va, -0.04, 1e-12);
}

// The pose source stalls for longer than the pose's age limit: whether
// nothing came meanwhile or the pose waited unread in the port, its age
// counts from its arrival, so the robot is stopped, with one warning, until
// a pose arrives again.
TEST_F(WendralTest, AnOldPoseStopsTheRobotOnceToldUntilTheNextPose) {
  for (const bool waitedInThePort : {false, true}) {
    SCOPED_TRACE(waitedInThePort ? "the pose waited in the port" : "no pose came");
    ASSERT_NO_FATAL_FAILURE(make(WendralInit));  // a fresh follower at rest
    LogCapture log(RTC::Logger::WARN);
    poseIn->write(pose(0, 0, 0));
    pathIn->write(segment(PATH_LINE, 0, 0, 0, 0.3));
    auto out = cycles(3);
    ASSERT_NEAR(out[2].data.vx, 0.3, 1e-12);
    // This pose is first read after the sleep. Were its age counted from the reading, it would
    // seem fresh and the robot would drive on.
    if (waitedInThePort) poseIn->write(pose(0.01, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    out = cycles(5);
    EXPECT_NEAR(out[0].data.vx, 0.2, 1e-12);  // ramping down within the change limit
    // From 0.3 the third step reaches zero, hence the start at index 2.
    for (size_t i = 2; i < out.size(); ++i) {
      EXPECT_EQ(out[i].data.vx, 0.0) << i;
      EXPECT_EQ(out[i].data.va, 0.0) << i;
    }
    poseIn->write(pose(0.02, 0, 0));
    out = cycles(2);
    EXPECT_NEAR(out[0].data.vx, 0.1, 1e-12);  // driving again from rest
    EXPECT_NEAR(out[1].data.vx, 0.2, 1e-12);
    const auto warnings = log.messages(RTC::Logger::WARN);
    // The five held cycles are one run of the same stall, and noteHalt speaks only when the stall
    // changes.
    ASSERT_EQ(warnings.size(), 1u);
    // Only the leading digit of the age is compared, as the rest depends on how long the sleep
    // really took.
    EXPECT_EQ(warnings[0].rfind("pose older than 0.5 s (0.", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(" s): the robot is commanded to stop until the next one"), std::string::npos);
  }
}

// The navigator stalls on a line: the robot follows it up to half a metre
// past the line through the segment's point, no farther.
TEST_F(WendralTest, ALineIsFollowedUpToHalfAMetrePastItsPointThenTheRobotStops) {
  LogCapture log(RTC::Logger::WARN);
  poseIn->write(pose(1.45, 0, 0));  // within: followed as before its point
  pathIn->write(segment(PATH_LINE, 1, 0, 0, 0.3));
  auto out = cycles(4);
  const double within[] = {0.1, 0.2, 0.3, 0.3};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].data.vx, within[i], 1e-12) << i;
    EXPECT_EQ(out[i].data.va, 0.0) << i;
  }
  EXPECT_TRUE(log.messages(RTC::Logger::WARN).empty());
  // Now 0.55 m past the point, over the limit of 0.5; the first pose was 0.45 m past it.
  poseIn->write(pose(1.55, 0, 0));
  out = cycles(5);
  EXPECT_NEAR(out[0].data.vx, 0.2, 1e-12);
  EXPECT_EQ(out[4].data.vx, 0.0);
  // Farther past, but the same stall: no second warning, so the text below still gives 0.550 m.
  poseIn->write(pose(1.6, 0, 0));
  for (const auto& s : cycles(3)) EXPECT_EQ(s.data.vx, 0.0);
  EXPECT_EQ(
      log.messages(RTC::Logger::WARN),
      std::vector<std::string>{"robot 0.550 m past the line through (1.000000, 0.000000), more than 0.5 m, and no "
                               "next segment: the robot is commanded to stop"});
  // The robot at 1.6 is 1.4 m before this point, which lifts the halt.
  pathIn->write(segment(PATH_LINE, 3, 0, 0, 0.3));  // the next segment drives on
  out = cycles(2);
  EXPECT_NEAR(out[1].data.vx, 0.2, 1e-12);
}

TEST_F(WendralTest, SpinTurnsAtUpToItsRateAndCreepsAtTheTarget) {
  poseIn->write(pose(0, 0, 0.2));
  pathIn->write(segment(PATH_SPIN, 0, 0, 0.2 + kPi / 2, 0, 1.0));
  auto out = cycles(3);
  // The profile asks for sqrt(0.2 * 0.5 * (pi / 2) / 0.001), about 12.5, so the segment's rate of
  // 1.0 bounds it and the change limit spreads it over two steps.
  EXPECT_NEAR(out[0].data.va, 0.5, 1e-12);
  EXPECT_NEAR(out[1].data.va, 1.0, 1e-12);
  EXPECT_NEAR(out[2].data.va, 1.0, 1e-12);
  poseIn->write(pose(0, 0, 0.2 + kPi / 2));  // at the target: it does not stop by itself
  out = cycles(3);
  EXPECT_NEAR(out[0].data.va, 0.5, 1e-12);
  EXPECT_NEAR(out[2].data.va, 0.03490658503988659, 1e-9);
}

TEST_F(WendralTest, NonFinitePosesAreIgnoredAndNonFiniteSegmentsStop) {
  LogCapture log(RTC::Logger::WARN);
  poseIn->write(pose(0, 0.1, 0));
  pathIn->write(segment(PATH_LINE, 0, 0, 0, 0.3));
  cycles(3);
  const double w = wendral()->commanded_w;
  poseIn->write(pose(kNaN, 0.1, 0));
  poseIn->write(pose(0, 0.1, kInf));
  for (const auto& s : cycles(3)) {
    ASSERT_TRUE(std::isfinite(s.data.vx) && std::isfinite(s.data.va));
    EXPECT_NEAR(s.data.vx, 0.3, 1e-12);  // still following from the last sound pose
  }
  // The turn rate went on growing to the right, which shows that steering continued and was not
  // merely held.
  EXPECT_LT(wendral()->commanded_w, w);

  pathIn->write(segment(PATH_VELOCITY, 0, 0, 0, kNaN, 0.5));
  // The 44 characters are the segment line, printed with the nan as received, and the start of the
  // command text. That cycle already brings the speed from 0.3 to 0.2.
  EXPECT_EQ(cycle().substr(0, 44), "6 0.000000 0.000000 0.000000 nan 0.500000\nvx");
  auto out = cycles(3);
  EXPECT_NEAR(out[0].data.vx, 0.1, 1e-12);  // ramping down to a stop
  EXPECT_EQ(out[2].data.vx, 0.0);
  EXPECT_EQ(wendral()->m_segment.type, PATH_STOP);
  // Two unusable poses in a row give one warning.
  EXPECT_EQ(log.messages(RTC::Logger::WARN),
            (std::vector<std::string>{"pose with a non-finite value ignored",
                                      "segment with a non-finite value taken as a stop"}));
}

TEST_F(WendralTest, HugeOrInfiniteHeadingsEndEveryCycle) {
  // At 1e20 taking away one turn does not change the double at all, so a wrap that only went turn
  // by turn would never end.
  pathIn->write(segment(PATH_SPIN, 0, 0, 1e20, 0, 1.0));
  for (double heading : {1e20, -1e20, kInf, -kInf, 1e300}) {
    poseIn->write(pose(0, 0, heading));
    cycle();
  }
  pathIn->write(segment(PATH_LINE, 0, 0, 1e20, 0.3));
  for (double heading : {1e20, kInf, -1e20}) {
    poseIn->write(pose(0, 1e300, heading));
    cycle();
  }
  auto out = velocityOut->drain();
  // Five spin cycles and three line cycles: each one ended and sent a command.
  ASSERT_EQ(out.size(), 8u);
  for (const auto& s : out) {
    EXPECT_TRUE(std::isfinite(s.data.vx));
    EXPECT_LE(std::fabs(s.data.va), 1.57);
  }
}

TEST_F(WendralTest, TheModuleFormRunsTheSameComponent) {
  Skeln::Properties config;
  config.setProperty("manager.modules.load_path", RTC::testing::buildDir() + "/modules");
  // The port ends were connected through the old harness, so they go before it is replaced.
  velocityOut.reset();
  pathIn.reset();
  poseIn.reset();
  h = std::make_unique<Harness>(config);
  auto loaded = h->manager().loadModule("Wendral");
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(h->manager().hasFactory("Wendral"));
  // Loading the module has already registered the factory, so no init function is passed.
  ASSERT_NO_FATAL_FAILURE(make(nullptr));  // the module's factory makes it
  pathIn->write(segment(PATH_VELOCITY, 0, 0, 0, 0.3, -1.0));
  EXPECT_EQ(cycle(), "6 0.000000 0.000000 0.000000 0.300000 -1.000000\n" + commandLines(0.1, -0.5));
}
