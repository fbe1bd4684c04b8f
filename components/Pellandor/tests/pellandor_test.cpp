/*
 * Runs a Pellandor in the RTC harness and checks what it writes, prints and logs. A test feeds
 * angle and velocity samples to the in-ports, runs cycles with step() and drains the out-ports. A
 * PD torque needs two angle samples, the second with a later stamp, so the torque tests first feed
 * one that serves as the starting point. The velocity must be written anew for a cycle that is to
 * give nonzero torques, whereas the motion command goes on using the last one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "Pellandor.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

RTC::TimedDoubleSeq angles(unsigned sec, unsigned nsec, std::initializer_list<double> values) {
  return support::doubles(values, sec, nsec);
}

using support::velocity;

std::string text(const RTC::TimedOctetSeq& s) {
  std::string out;
  for (CORBA::ULong i = 0; i < s.data.length(); ++i) out += static_cast<char>(s.data[i]);
  return out;
}

std::vector<std::string> texts(const std::vector<RTC::TimedOctetSeq>& samples) {
  std::vector<std::string> out;
  for (const auto& s : samples) out.push_back(text(s));
  return out;
}

// Ends the capture that step() began and returns its text. The two calls must stay paired, because
// gtest allows one stdout capture at a time.
std::string capturedStdout() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class PellandorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.create(PellandorInit, "Pellandor");
    ASSERT_NE(c, nullptr);
    angle = h.feed<RTC::TimedDoubleSeq>(c, "model_angle");
    vel = h.feed<Kesh::TimedVelocity2D>(c, "target_velocity");
    torque = h.listen<RTC::TimedDoubleSeq>(c, "model_torque");
    command = h.listen<RTC::TimedOctetSeq>(c, "robot_command");
  }
  // Drains the stop command written at activation, so that a later drain holds just what the
  // cycles wrote. A failed ASSERT here leaves this helper but not the test that called it.
  void activate() {
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
    command->drain();
  }
  // One cycle, with the console line kept out of the test's output.
  std::string step() {
    testing::internal::CaptureStdout();
    h.step(c);
    return capturedStdout();
  }

  // Declared first and so destroyed last: the writers and readers below go before the harness they
  // came from. The component is a plain pointer that the fixture does not delete.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedDoubleSeq>> angle;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> vel;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedDoubleSeq>> torque;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedOctetSeq>> command;
};

TEST_F(PellandorTest, PortsAndProfile) {
  EXPECT_EQ(c->findInPort("model_angle")->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->findInPort("target_velocity")->typeName(), "TimedVelocity2D");
  EXPECT_EQ(c->findOutPort("model_torque")->typeName(), "TimedDoubleSeq");
  EXPECT_EQ(c->findOutPort("robot_command")->typeName(), "TimedOctetSeq");
  const auto& p = c->getProperties();
  EXPECT_EQ(p.getProperty("vendor"), "Harvenkel");
  EXPECT_EQ(p.getProperty("category"), "Three-WheeledMobileRobot");
  EXPECT_EQ(p.getProperty("max_instance"), "1");
  EXPECT_EQ(p.getProperty("conf.default.leftWheelID"), "1");
  EXPECT_EQ(p.getProperty("conf.__widget__.torqueConstant"), "text");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "");
}

TEST_F(PellandorTest, FirstSampleWritesNoTorqueSecondGivesThePdTorques) {
  activate();
  angle->write(angles(3, 0, {0.2, 0.7}));
  step();
  EXPECT_TRUE(torque->drain().empty());

  vel->write(velocity(0.1, 0.0));
  angle->write(angles(3, 10000000, {0.2, 0.7}));  // wheels at rest, dt 0.01
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].data.length(), 2u);
  // The reference rate is 0.1 / 0.018 = 5.5556 rad/s, so the angle error is 0.01 * 0.5 * 5.5556 =
  // 0.027778 rad. With gains of 5 that gives 0.1389 + 27.7778 = 27.9167.
  EXPECT_NEAR(out[0].data[0], 27.9167, 1e-4);
  EXPECT_NEAR(out[0].data[1], 27.9167, 1e-4);
  EXPECT_EQ(out[0].tm.sec, 3u);
  EXPECT_EQ(out[0].tm.nsec, 10000000u);
}

TEST_F(PellandorTest, DefaultIdsPutTheLeftWheelAtIndexOne) {
  activate();
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();
  vel->write(velocity(0.0, 1.0));  // spin left: left wheel backwards
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  // Rim speed 0.039 m/s over the wheel radius is 2.1667 rad/s, which makes a torque of 10.8875,
  // negative on the left. Opposite signs show which index belongs to which wheel; driving straight
  // would give equal values and hide a swap.
  const double ref = 0.039 / 0.018;
  EXPECT_NEAR(out[0].data[1], 5 * 0.005 * -ref + 5 * -ref, 1e-9);  // left
  EXPECT_NEAR(out[0].data[0], 5 * 0.005 * ref + 5 * ref, 1e-9);    // right
}

TEST_F(PellandorTest, ConfiguredIdsAndGainsTakeEffect) {
  ASSERT_TRUE(c->configuration().requestValue("leftWheelID", "0"));
  ASSERT_TRUE(c->configuration().requestValue("rightWheelID", "1"));
  ASSERT_TRUE(c->configuration().requestValue("DGainL", "1.0"));
  activate();
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  // The left wheel now sits at index 0. Its torque drops to 0.1389 + 5.5556 = 5.6944, while the
  // right one keeps the default gain and its 27.9167, so the two gains cannot have been mixed up.
  EXPECT_NEAR(out[0].data[0], 5 * 0.027778 + 1 * 5.5556, 1e-4);  // left, DGainL 1
  EXPECT_NEAR(out[0].data[1], 27.9167, 1e-4);
}

TEST_F(PellandorTest, WithoutANewVelocityTheTorquesAreZero) {
  activate();
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();  // the command step takes this velocity sample
  angle->write(angles(1, 10000000, {0.1, 0.1}));
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  // Zero here means the PD law was left out, not that it ran with a zero reference: the wheels
  // moved 0.1 rad in 0.01 s, and braking them from 10 rad/s would give 0.25 - 50 = -49.75.
  EXPECT_EQ(out[0].data[0], 0.0);
  EXPECT_EQ(out[0].data[1], 0.0);
  EXPECT_EQ(out[0].tm.nsec, 10000000u);
}

TEST_F(PellandorTest, ARepeatedStampWritesZeroTorquesAndKeepsTheLastGoodSample) {
  activate();
  angle->write(angles(2, 0, {0.0, 0.0}));
  step();
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(2, 0, {0.5, 0.5}));
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  // The interval is 0 s, and the rate (0.5 - 0.0) / 0 would be infinite. The cycle still has to
  // write a sample, with both torques at zero.
  EXPECT_EQ(out[0].data[0], 0.0);
  EXPECT_EQ(out[0].data[1], 0.0);
  // Measured against the sample at 2 s: 0.05 rad in 0.01 s is 5 rad/s.
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(2, 10000000, {0.05, 0.05}));
  step();
  out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  const double ref = 0.1 / 0.018;
  // Had the sample with the repeated stamp been kept, the rate would be (0.05 - 0.5) / 0.01 = -45
  // rad/s. With the kept angle of 0 it is 5, and the torque is 0.2639 + 2.7778 = 3.0417.
  EXPECT_NEAR(out[0].data[0], 5 * 0.005 * (ref + 5.0) + 5 * (ref - 5.0), 1e-9);
}

TEST_F(PellandorTest, AClockThatStartsAgainRestartsTimingOnceAndTorquesGoOn) {
  LogCapture log(RTC::Logger::WARN);
  activate();
  // A simulator run of 601 samples at 10 ms, then the simulator restarts
  // its clock at 0 for 600 more; the wheels turn at 5 rad/s throughout.
  int written = 0, zero = 0;
  // Turns sample number k into a stamp 10 ms apart, e.g. 250 into 2 s and 500000000 ns. The
  // velocity is written in each call because a cycle without a new one gives zero torques, which
  // would be counted in zero.
  auto feed = [&](unsigned k, double q) {
    vel->write(velocity(0.1, 0.0));
    angle->write(angles(k / 100, (k % 100) * 10000000u, {q, q}));
    step();
    for (const auto& t : torque->drain()) {
      ++written;
      if (t.data[0] == 0.0 || t.data[1] == 0.0) ++zero;
    }
  };
  for (unsigned k = 0; k <= 600; ++k) feed(k, 0.05 * k);
  // The angle carries on from 30.0 = 0.05 * 600, the last one of the first run, so the clock jumps
  // back but the wheels do not.
  for (unsigned k = 0; k < 600; ++k) feed(k, 30.0 + 0.05 * k);
  EXPECT_EQ(written, 600 + 599);  // no torque for the first sample of each clock
  EXPECT_EQ(zero, 0);
  auto warnings = log.messages(RTC::Logger::WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is earlier than 6.000000[s]: timing restarts from it"), std::string::npos) << warnings[0];
}

TEST_F(PellandorTest, NonFiniteCommandsGiveZeroTorquesAndTheStopCommand) {
  activate();
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();
  // The first cycle has already written a stop command of its own. Without this drain the list
  // checked at the end would hold two.
  command->drain();
  vel->write(velocity(std::numeric_limits<double>::quiet_NaN(), 0.0));
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  step();
  auto out = torque->drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[0], 0.0);
  EXPECT_EQ(out[0].data[1], 0.0);
  EXPECT_EQ(texts(command->drain()), (std::vector<std::string>{"1kok"}));
}

TEST_F(PellandorTest, ShortAngleSampleEndsTheCycleWithoutWriting) {
  activate();
  angle->write(angles(1, 0, {0.0}));
  // An empty console text shows that the cycle stopped before the command step, which prints a
  // line whenever it runs.
  EXPECT_EQ(step(), "");
  EXPECT_TRUE(torque->drain().empty());
  EXPECT_TRUE(command->drain().empty());
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
  // The short sample was not taken as the first one.
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  // Two good values, yet no torque: this sample is the starting point. Had the short one counted
  // as the first, a torque would be written here.
  step();
  EXPECT_TRUE(torque->drain().empty());
}

TEST_F(PellandorTest, StopCommandAtActivationAndDeactivationOnly) {
  // Calls the harness directly, because the fixture's activate() would drain the very command that
  // is checked next.
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(texts(command->drain()), (std::vector<std::string>{"1kok"}));
  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_EQ(texts(command->drain()), (std::vector<std::string>{"1kok"}));
  EXPECT_TRUE(torque->drain().empty());
}

TEST_F(PellandorTest, EveryCycleWritesAndPrintsTheMotionCommand) {
  activate();
  // No angle sample is fed in this test, so the motion command does not depend on one. The short
  // sample tested above is a different case, as that one ends the cycle.
  EXPECT_EQ(step(), "m_robot_command.data[0][1][2][3] = 1kok\n");  // no velocity yet
  vel->write(velocity(0.1, 0.5));
  EXPECT_EQ(step(), "m_robot_command.data[0][1][2][3] = 5eok\n");
  EXPECT_EQ(step(), "m_robot_command.data[0][1][2][3] = 5eok\n");  // the sample stays
  vel->write(velocity(0.0, 3.0));                                  // beyond 90 deg/s
  EXPECT_EQ(step(), "m_robot_command.data[0][1][2][3] = 1kok\n");
  auto out = command->drain();
  EXPECT_EQ(texts(out), (std::vector<std::string>{"1kok", "5eok", "5eok", "1kok"}));
  // With no angle sample received, the command carries a zero stamp.
  EXPECT_EQ(out[1].tm.sec, 0u);
  EXPECT_EQ(out[1].tm.nsec, 0u);
}

TEST_F(PellandorTest, InvalidWheelIdsAreRefusedAtActivation) {
  LogCapture log;
  // Both wheels on one index, an index above 1 and a negative index. The message looked for at the
  // end belongs to the last pair.
  const std::pair<const char*, const char*> bad[] = {{"1", "1"}, {"2", "0"}, {"1", "-1"}};
  for (const auto& ids : bad) {
    ASSERT_TRUE(c->configuration().requestValue("leftWheelID", ids.first));
    ASSERT_TRUE(c->configuration().requestValue("rightWheelID", ids.second));
    EXPECT_NE(h.activate(c), RTC::RTC_OK) << ids.first << " " << ids.second;
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
    // A refused activation leaves the component in the Error state, so it is reset before the next
    // pair is tried.
    ASSERT_EQ(h.reset(c), RTC::RTC_OK);
  }
  // A refused activation must not reach the robot, not even with the stop command that a
  // successful one writes.
  EXPECT_TRUE(command->drain().empty());
  bool reported = false;
  for (const auto& m : log.messages(RTC::Logger::ERROR))
    reported |= m == "activation refused: leftWheelID 1 and rightWheelID -1 must be 0 and 1, one for each wheel";
  EXPECT_TRUE(reported);
}

TEST_F(PellandorTest, DebugTraceOfATorqueStep) {
  LogCapture log;
  activate();
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();
  // Drops the lines of activation and of the first sample. The comparison below covers the whole
  // list, so an added, missing or reordered debug line fails it.
  log.clear();
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  step();
  EXPECT_EQ(log.messages(RTC::Logger::DEBUG),
            (std::vector<std::string>{" Pgain(L): 5.000000 Pgain(R): 5.000000 Dgain(L): 5.000000 Dgain(R): 5.000000",
                                      " TransVel: 0.100000 RotVel: 0.000000",
                                      " q_ref(L): 0.027778 q(L): 0.000000 [q_ref-q](L): 0.027778 dq_ref(L): 5.555556 "
                                      "dq(L): 0.000000 [dq_ref-dq](L): 5.555556",
                                      " q_ref(R): 0.027778 q(R): 0.000000 [q_ref-q](R): 0.027778 dq_ref(R): 5.555556 "
                                      "dq(R): 0.000000 [dq_ref-dq](R): 5.555556",
                                      " Ptorque(L): 0.138889 Dtorque(L): 27.777778",
                                      " Ptorque(R): 0.138889 Dtorque(R): 27.777778",
                                      "[Pellandor Torque] Time = 1.010000[s]  Torque(L,R) = (27.916667, 27.916667)"}));
}

TEST_F(PellandorTest, ActivationLogs) {
  LogCapture log;
  activate();
  EXPECT_EQ(log.messages(RTC::Logger::INFO), (std::vector<std::string>{"on Activated"}));
  EXPECT_EQ(log.messages(RTC::Logger::DEBUG),
            (std::vector<std::string>{
                "Body.leftID: 1   Body.rightID: 0",
                "Body.wheelRadius[L]: 0.018000 Body.wheelRadius[R]: 0.018000   Body.bodyRadius: 0.039000"}));
}

TEST_F(PellandorTest, BelowDebugNothingIsLoggedAndTorquesAreStillWritten) {
  LogCapture log(RTC::Logger::INFO);
  activate();
  log.clear();
  angle->write(angles(1, 0, {0.0, 0.0}));
  step();
  vel->write(velocity(0.1, 0.0));
  angle->write(angles(1, 10000000, {0.0, 0.0}));
  step();
  EXPECT_TRUE(log.messages().empty());
  // The torques must not depend on the debug trace being on: the second sample still gives its one
  // torque.
  EXPECT_EQ(torque->drain().size(), 1u);
}

}  // namespace
