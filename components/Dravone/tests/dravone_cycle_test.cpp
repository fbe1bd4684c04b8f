// The wheel velocity cycle: encoder read and published angles, velocity
// intake, wheel speeds, acceleration limit, command, trace, failures.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dravone_fixture.h"

using svm_testing::Call;
using Commands = std::vector<std::pair<int, int>>;

namespace dravone_test {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr double kCountsPerRad = 84313.92;

class DravoneCycle : public DravoneTest {
 protected:
  void start(const char* what = "Dravone") {
    c = create(what);
    ASSERT_NE(c, nullptr);
    velocityIn = harness().feed<Kesh::TimedVelocity2D>(c, "InTargetVelocity");
    angleOut = harness().listen<RTC::TimedDoubleSeq>(c, "OutWheelAngle");
    ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
    svm_testing::clearCalls();
    logs->clear();
  }
  // One cycle with an optional new sample; returns the command it sent.
  std::pair<int, int> cycle(const Kesh::TimedVelocity2D* sample = nullptr) {
    if (sample != nullptr) velocityIn->write(*sample);
    const size_t before = commands().size();
    harness().step(c);
    const Commands sent = commands();
    return sent.size() > before ? sent.back() : std::make_pair(-99999, -99999);
  }
  std::pair<int, int> cycle(double vx, double va) {
    const Kesh::TimedVelocity2D v = velocity(vx, va);
    return cycle(&v);
  }
  std::vector<std::string> limitationLines() const {
    std::vector<std::string> out;
    for (const std::string& m : messages(RTC::Logger::INFO))
      if (m.rfind("Limitation", 0) == 0) out.push_back(m);
    return out;
  }

  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> velocityIn;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedDoubleSeq>> angleOut;
};

TEST_F(DravoneCycle, DefaultNumbers) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  EXPECT_EQ(cycle(0.5, 0.2), std::make_pair(3843, 4587));
  EXPECT_TRUE(limitationLines().empty());

  harness().deactivate(c);
  harness().activate(c);  // from rest again
  logs->clear();
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4890, 4890));
  EXPECT_EQ(limitationLines(),
            (std::vector<std::string>{"Limitation No.0 :WheelAngularVel [10.000000] -> [5.800000]",
                                      "Limitation No.1 :WheelAngularVel [10.000000] -> [5.800000]"}));
  logs->clear();
  EXPECT_EQ(cycle(), std::make_pair(8431, 8431));  // the target stays in force
  EXPECT_TRUE(limitationLines().empty());
  EXPECT_TRUE(logged(" not get Velocity data"));
}

TEST_F(DravoneCycle, NoSampleEverCommandsZero) {
  start();
  harness().step(c, 3);
  EXPECT_EQ(commands(), (Commands{{0, 0}, {0, 0}, {0, 0}}));
}

TEST_F(DravoneCycle, BackwardsAndTheWheelAnglesFollowTheEncoders) {
  start("Dravone?conf.default.EncoderConstant_L=2.0");
  EXPECT_EQ(cycle(-0.5, 0.0), std::make_pair(-4215, -4215));
  angleOut->drain();
  svm_testing::advanceClock(kSecond * 4 / 10);  // 40 periods of 10 ms at -4215
  cycle();
  auto samples = angleOut->drain();
  ASSERT_EQ(samples.size(), 1u);
  ASSERT_EQ(samples[0].data.length(), 2u);
  EXPECT_NEAR(samples[0].data[0], 2.0 * -168600 / kCountsPerRad, 1e-6);
  EXPECT_NEAR(samples[0].data[1], -168600 / kCountsPerRad, 1e-6);
  EXPECT_GT(samples[0].tm.sec, 0u);
  // The command does not depend on the encoder constant.
  EXPECT_EQ(commands().back(), std::make_pair(-4215, -4215));
}

TEST_F(DravoneCycle, TraceLinesOfOneCycle) {
  start();
  Kesh::TimedVelocity2D v = velocity(0.5, 0.2);
  v.tm.sec = 12;
  v.tm.nsec = 500000000;
  cycle(&v);
  svm_testing::advanceClock(kSecond / 10);
  angleOut->drain();
  logs->clear();
  cycle();
  const auto samples = angleOut->drain();
  ASSERT_EQ(samples.size(), 1u);
  const RTC::TimedDoubleSeq& a = samples[0];
  const svm_testing::State s = svm_testing::state();
  char buf[6][128];
  std::snprintf(buf[0], sizeof buf[0], " Time:%f", a.tm.sec + a.tm.nsec * 1e-9);
  std::snprintf(buf[1], sizeof buf[1], " sec:%ld nsec:%ld", static_cast<long>(a.tm.sec), static_cast<long>(a.tm.nsec));
  std::snprintf(buf[2], sizeof buf[2], " L-Angle:%f R-Angle:%f", a.data[0], a.data[1]);
  std::snprintf(buf[3], sizeof buf[3], " L-Encoder:%f R-Encoder:%f", static_cast<double>(s.position[0]),
                static_cast<double>(s.position[1]));
  EXPECT_EQ(s.position[0], 3843 * 10);
  EXPECT_EQ(s.position[1], 4587 * 10);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{" get Angle data", " not get Velocity data", " --- Angle Data", buf[0], buf[1],
                                      buf[2], " --- Velocity Data", " Time:12.500000", " sec:12 nsec:500000000",
                                      " m/s:0.500000 rad/s:0.200000", " R-WheelVel:5.441000 L-WheelVel:4.559000",
                                      " --- Motor Data", buf[3], " L-veloc:3843.000000 R-veloc:4587.000000"}));
}

TEST_F(DravoneCycle, SaturationAndNaN) {
  start("Dravone?conf.default.Acceleration_limit=1e9");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(cycle(10.0, 0.0), std::make_pair(32767, 32767));
  EXPECT_EQ(cycle(-10.0, 0.0), std::make_pair(-32768, -32768));
  EXPECT_EQ(cycle(nan, 0.0), std::make_pair(0, 0));
  EXPECT_EQ(cycle(0.5, nan), std::make_pair(0, 0));
  // Finite targets whose wheel speeds overflow: a stop, not a NaN command.
  EXPECT_EQ(cycle(1e308, 1e-300), std::make_pair(0, 0));
}

// Targets that are not numbers, and targets beyond the controller's range,
// leave the limiter's memory finite and within that range: the commands
// after them are limited steps from where the wheels really were.
TEST_F(DravoneCycle, BadTargetsLeaveTheLimiterFiniteAndInRange) {
  start();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double vx, va;
  };
  for (const Case& bad : {Case{nan, 0.0}, Case{inf, 0.0}, Case{0.5, -inf}}) {
    EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4890, 4890));  // limited from rest
    EXPECT_EQ(cycle(bad.vx, bad.va), std::make_pair(0, 0)) << bad.vx << " " << bad.va;
    EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4890, 4890)) << "from rest again, not a jump";
    EXPECT_EQ(cycle(0.0, 0.0), std::make_pair(0, 0));
  }
  // One line per run of bad targets.
  std::vector<std::string> warnings = messages(RTC::Logger::WARN);
  EXPECT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], " Velocity target not finite (m/s:nan rad/s:0.000000): the motors are commanded to zero");

  // Far beyond the range for a while, then a stop: the memory holds the
  // top of the range (38.86 rad/s), so zero comes in 7 steps of 5.8 rad/s.
  for (int i = 0; i < 50; ++i) cycle(100.0, 0.0);
  EXPECT_EQ(commands().back(), std::make_pair(32767, 32767));
  Commands down;
  for (int i = 0; i < 7; ++i) down.push_back(cycle(0.0, 0.0));
  EXPECT_EQ(down.front(), std::make_pair(27876, 27876));
  EXPECT_EQ(down.back(), std::make_pair(0, 0));
}

// A velocity source that goes quiet: its last target stands for half a
// second after it was read, then the motors are commanded to zero with one
// warning, and the next sample drives again.
TEST_F(DravoneCycle, ATargetOlderThanHalfASecondIsReplacedByZero) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  EXPECT_EQ(cycle(), std::make_pair(4215, 4215));
  usleep(600 * 1000);
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_EQ(messages(RTC::Logger::WARN),
            std::vector<std::string>{
                " Velocity target older than 0.5 s: the motors are commanded to zero until the next one"});
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  // No target since activation stands at zero and is not reported.
  harness().deactivate(c);
  harness().activate(c);
  logs->clear();
  usleep(600 * 1000);
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_TRUE(messages(RTC::Logger::WARN).empty());
}

// The 32-bit encoder counters wrap; the published angles go on smoothly.
TEST_F(DravoneCycle, TheWheelAnglesStayContinuousAcrossTheEncoderWrap) {
  start();
  svm_testing::setPositions(INT32_MAX - 1000, INT32_MAX - 2000);
  cycle(0.5, 0.0);
  const auto before = angleOut->drain();
  ASSERT_EQ(before.size(), 1u);
  svm_testing::advanceClock(kSecond / 10);  // 4215 x 10 counts, past the wrap on both wheels
  cycle();
  const auto after = angleOut->drain();
  ASSERT_EQ(after.size(), 1u);
  const svm_testing::State s = svm_testing::state();
  EXPECT_LT(s.position[0], 0);  // the counters themselves have wrapped
  EXPECT_LT(s.position[1], 0);
  const double step = 42150 / kCountsPerRad;
  EXPECT_NEAR(before[0].data[0], (INT32_MAX - 1000.0) / kCountsPerRad, 1e-3);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(after[0].data[i] - before[0].data[i], step, 1e-6) << i;
}

TEST_F(DravoneCycle, ZeroAccelerationLimitHoldsTheWheelsAndLogsEveryCycle) {
  start("Dravone?conf.default.Acceleration_limit=0.0");
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(0, 0));
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_EQ(limitationLines().size(), 4u);
}

TEST_F(DravoneCycle, AccelerationLimitChangesAtOnceGeometryAtTheNextActivation) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  ASSERT_TRUE(c->configuration().requestValue("Acceleration_limit", "0.0"));
  ASSERT_TRUE(c->configuration().requestValue("GearRatio", "33.11"));
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4215, 4215));  // held at 5.0 rad/s, old gear ratio
  harness().deactivate(c);
  harness().activate(c);
  ASSERT_TRUE(c->configuration().requestValue("Acceleration_limit", "50.0"));
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(2107, 2107));  // half the counts per radian
}

// A failed read or send mid-run: the motors are commanded to zero at once
// (as far as the controller still takes it), the error names the call, and
// the component goes to its error state; a reset and a new activation set
// the controller up again.
TEST_F(DravoneCycle, AFailedReadOrSendStopsTheMotorsAndGoesToTheErrorState) {
  struct Case {
    Call call;
    int result;
    std::vector<std::string> errors;
    size_t published;
  };
  const Case cases[] = {
      {Call::GetPosit,
       1,
       {" not get Wheel Angle data", " svm_get_posit failed (result 1): the motors are commanded to zero",
        "onExecute returned an error; the component goes to its error state"},
       0},
      {Call::SetVeloc,
       -2,
       {" Velocity set error", " svm_set_veloc failed (result -2): the motors are commanded to zero",
        "onExecute returned an error; the component goes to its error state"},
       1},
  };
  for (const Case& k : cases) {
    start();
    EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
    angleOut->drain();
    svm_testing::injectFault(k.call, k.result);
    svm_testing::clearCalls();
    logs->clear();
    harness().step(c, 3);
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error) << svm_testing::callName(k.call);
    EXPECT_EQ(messages(RTC::Logger::ERROR), k.errors);
    EXPECT_TRUE(logged(" The motor is stopped"));
    EXPECT_FALSE(logged(" --- Angle Data"));
    EXPECT_EQ(angleOut->drain().size(), k.published);
    EXPECT_EQ(svm_testing::state().command[0], 0);
    EXPECT_EQ(svm_testing::state().command[1], 0);
    // Nothing more is asked of the controller while in the error state.
    const size_t calls = svm_testing::calls().size();
    harness().step(c, 2);
    EXPECT_EQ(svm_testing::calls().size(), calls);

    ASSERT_EQ(harness().reset(c), RTC::RTC_OK);
    ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
    EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
    shutdown();
  }
}

// When the zero command fails too, the component still ends in its error
// state; shutdown closes the controller.
TEST_F(DravoneCycle, AFailedSendForGoodStillEndsInTheErrorStateAndShutdownCloses) {
  start();
  cycle(0.5, 0.0);
  svm_testing::injectFault(Call::SetVeloc, 1, -1);
  svm_testing::clearCalls();
  harness().step(c);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::GetPosit, Call::SetVeloc, Call::SetVeloc}));
  EXPECT_FALSE(logged(" The motor is stopped"));
  svm_testing::clearFaults();
  svm_testing::clearCalls();
  shutdown();
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::SetVeloc, Call::Close}));
  EXPECT_EQ(commands(), (Commands{{0, 0}}));
  EXPECT_FALSE(svm_testing::state().open);
}

TEST_F(DravoneCycle, BelowInfoOnlyErrorsAreLogged) {
  logs.reset();  // one capture at a time
  logs = std::make_unique<RTC::testing::LogCapture>(RTC::Logger::WARN);
  start("Dravone?conf.default.Acceleration_limit=1.0");
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(97, 97));  // limited, without the line
  svm_testing::injectFault(Call::GetPosit, 1);
  harness().step(c, 2);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{" not get Wheel Angle data",
                                      " svm_get_posit failed (result 1): the motors are commanded to zero",
                                      "onExecute returned an error; the component goes to its error state"}));
}

}  // namespace
}  // namespace dravone_test
