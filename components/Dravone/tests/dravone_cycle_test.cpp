// The wheel velocity cycle: encoder read and published angles, velocity
// intake, wheel speeds, acceleration limit, command, trace, failures.
#include <cmath>
#include <cstdio>
#include <limits>

#include "DravoneFixture.h"

using svm_testing::Call;
using Commands = std::vector<std::pair<int, int>>;

namespace dravone_test {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr double kCountsPerRad = 84313.92;

class DravoneCycle : public DravoneTest {
 protected:
  void start(const char* what = "Dravone") {
    c_ = create(what);
    ASSERT_NE(c_, nullptr);
    in_ = harness().feed<Kesh::TimedVelocity2D>(c_, "InTargetVelocity");
    out_ = harness().listen<RTC::TimedDoubleSeq>(c_, "OutWheelAngle");
    ASSERT_EQ(harness().activate(c_), RTC::RTC_OK);
    svm_testing::clearCalls();
    log_->clear();
  }
  // One cycle with an optional new sample; returns the command it sent.
  std::pair<int, int> cycle(const Kesh::TimedVelocity2D* sample = nullptr) {
    if (sample != nullptr) in_->write(*sample);
    const size_t before = commands().size();
    harness().step(c_);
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

  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> in_;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedDoubleSeq>> out_;
};

TEST_F(DravoneCycle, DefaultNumbers) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  EXPECT_EQ(cycle(0.5, 0.2), std::make_pair(3843, 4587));
  EXPECT_TRUE(limitationLines().empty());

  harness().deactivate(c_);
  harness().activate(c_);  // from rest again
  log_->clear();
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4890, 4890));
  EXPECT_EQ(limitationLines(), (std::vector<std::string>{"Limitation No.0 :WheelAngularVel [10.000000] -> [5.800000]",
                                                         "Limitation No.1 :WheelAngularVel [10.000000] -> [5.800000]"}));
  log_->clear();
  EXPECT_EQ(cycle(), std::make_pair(8431, 8431));  // the target stays in force
  EXPECT_TRUE(limitationLines().empty());
  EXPECT_TRUE(logged(" not get Velocity data"));
}

TEST_F(DravoneCycle, NoSampleEverCommandsZero) {
  start();
  harness().step(c_, 3);
  EXPECT_EQ(commands(), (Commands{{0, 0}, {0, 0}, {0, 0}}));
}

TEST_F(DravoneCycle, BackwardsAndTheWheelAnglesFollowTheEncoders) {
  start("Dravone?conf.default.EncoderConstant_L=2.0");
  EXPECT_EQ(cycle(-0.5, 0.0), std::make_pair(-4215, -4215));
  out_->drain();
  svm_testing::advanceClock(kSecond);  // 100 periods of 10 ms at -4215
  cycle();
  auto samples = out_->drain();
  ASSERT_EQ(samples.size(), 1u);
  ASSERT_EQ(samples[0].data.length(), 2u);
  EXPECT_NEAR(samples[0].data[0], 2.0 * -421500 / kCountsPerRad, 1e-6);
  EXPECT_NEAR(samples[0].data[1], -421500 / kCountsPerRad, 1e-6);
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
  out_->drain();
  log_->clear();
  cycle();
  const auto samples = out_->drain();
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
  EXPECT_EQ(messages(), (std::vector<std::string>{" get Angle data", " not get Velocity data", " --- Angle Data",
                                                  buf[0], buf[1], buf[2], " --- Velocity Data",
                                                  " Time:12.500000", " sec:12 nsec:500000000",
                                                  " m/s:0.500000 rad/s:0.200000",
                                                  " R-WheelVel:5.441000 L-WheelVel:4.559000", " --- Motor Data",
                                                  buf[3], " L-veloc:3843.000000 R-veloc:4587.000000"}));
}

TEST_F(DravoneCycle, SaturationAndNaN) {
  start("Dravone?conf.default.Acceleration_limit=1e9");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(cycle(10.0, 0.0), std::make_pair(32767, 32767));
  EXPECT_EQ(cycle(-10.0, 0.0), std::make_pair(-32768, -32768));
  EXPECT_EQ(cycle(nan, 0.0), std::make_pair(0, 0));
  EXPECT_EQ(cycle(0.5, nan), std::make_pair(0, 0));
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
  ASSERT_TRUE(c_->configuration().requestValue("Acceleration_limit", "0.0"));
  ASSERT_TRUE(c_->configuration().requestValue("GearRatio", "33.11"));
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4215, 4215));  // held at 5.0 rad/s, old gear ratio
  harness().deactivate(c_);
  harness().activate(c_);
  ASSERT_TRUE(c_->configuration().requestValue("Acceleration_limit", "50.0"));
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(2107, 2107));  // half the counts per radian
}

TEST_F(DravoneCycle, AFailedEncoderReadStopsTheCycleButNotTheStoppingCalls) {
  start();
  cycle(0.5, 0.0);
  out_->drain();
  svm_testing::injectFault(Call::GetPosit, 1);
  svm_testing::clearCalls();
  log_->clear();
  harness().step(c_, 3);
  EXPECT_EQ(messages(), (std::vector<std::string>{" not get Wheel Angle data", " Device error", " Device error"}));
  EXPECT_TRUE(out_->drain().empty());
  EXPECT_EQ(callKinds(), std::vector<Call>{Call::GetPosit});

  // The motors were left at {4215, 4215}: deactivation must still stop them.
  log_->clear();
  harness().deactivate(c_);
  EXPECT_EQ(commands(), (Commands{{0, 0}}));
  EXPECT_TRUE(logged(" The motor is stopped"));

  // The next activation sets the controller up again.
  harness().activate(c_);
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
}

TEST_F(DravoneCycle, AFailedSendStillPublishesAndShutdownStopsAndCloses) {
  start();
  svm_testing::injectFault(Call::SetVeloc, 2);
  cycle(0.5, 0.0);
  EXPECT_EQ(out_->drain().size(), 1u);
  EXPECT_EQ(messages(RTC::Logger::ERROR), std::vector<std::string>{" Velocity set error"});
  EXPECT_FALSE(logged(" --- Angle Data"));
  log_->clear();
  harness().step(c_);
  EXPECT_EQ(messages(), std::vector<std::string>{" Device error"});
  EXPECT_TRUE(out_->drain().empty());

  svm_testing::clearCalls();
  shutdown();
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::SetVeloc, Call::SetVeloc, Call::Close}));
  EXPECT_EQ(commands(), (Commands{{0, 0}, {0, 0}}));
  EXPECT_FALSE(svm_testing::state().open);
  EXPECT_EQ(svm_testing::state().command[0], 0);
}

TEST_F(DravoneCycle, BelowInfoOnlyErrorsAreLogged) {
  log_.reset();  // one capture at a time
  log_ = std::make_unique<RTC::testing::LogCapture>(RTC::Logger::WARN);
  start("Dravone?conf.default.Acceleration_limit=1.0");
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(97, 97));  // limited, without the line
  svm_testing::injectFault(Call::GetPosit, 1);
  harness().step(c_, 2);
  EXPECT_EQ(messages(), (std::vector<std::string>{" not get Wheel Angle data", " Device error"}));
}

}  // namespace
}  // namespace dravone_test
