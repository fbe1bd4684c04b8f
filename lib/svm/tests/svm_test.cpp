/*
 * Checks the simulated controller through its C calls and the svm_testing hooks. The fixture's
 * tests share one controller per process and run it on a stepped clock: advanceClock only moves
 * the time, and the next svm call or state() integrates the positions up to it. The remote-view
 * test instead starts a second process in real time and watches that process's controller through
 * a mapped file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <climits>
#include <string>

#include "rtc/testing/Process.h"
#include "svm.h"
#include "svm_testing.h"

using svm_testing::Call;

namespace {

// Nanoseconds in a millisecond, the unit advanceClock takes.
constexpr int64_t kMs = 1000000;

// One sign serves both the drive and the encoder, so their product is 1 and a positive command
// counts up for dir 1 and -1 alike. The offset is added only when a position is read.
svm_config_t config(int8_t dir, int32_t offset = 0) {
  svm_config_t c{};
  c.lower_limit = INT32_MIN;
  c.upper_limit = INT32_MAX;
  c.enc_dir = dir;
  c.drive_dir = dir;
  c.calib_offset = offset;
  return c;
}

// Of these values only the velocity limit affects the simulated motion; the others are just stored
// and read back.
svm_param_t param(uint16_t limit) {
  svm_param_t p{};
  p.p_gain = 10;
  p.vp_gain = 50;
  p.veloc_limit = limit;
  p.accel_limit = 65000;
  return p;
}

class Svm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset must come first: it replaces the whole controller, including the flag that selects
    // the stepped clock.
    svm_testing::reset();
    svm_testing::useSteppedClock();
  }
  void TearDown() override { svm_testing::reset(); }

  // Opens and sets the controller up for velocity control.
  svm_handle_t setUp(uint16_t limit, svm_config_t left = config(-1), svm_config_t right = config(1)) {
    svm_handle_t h = 0;
    EXPECT_EQ(svm_open(&h, "/dev/ttyUSB0", 2, 921600), 0);
    const svm_config_t configs[2] = {left, right};
    const svm_param_t params[2] = {param(limit), param(limit)};
    // A fresh controller has zero directions and limits, so its rate would stay 0 even in velocity
    // mode without these records. The log test relies on the order open, config, param, mode.
    EXPECT_GE(svm_set_config(h, configs), 0);
    EXPECT_GE(svm_set_param(h, params), 0);
    EXPECT_GE(svm_set_mode(h, SVM_MODE_VELOCITY), 0);
    return h;
  }
  static std::pair<int32_t, int32_t> positions(svm_handle_t h) {
    // A failed read leaves the array alone, so it shows up as -7 and not as a believable 0.
    int32_t p[2] = {-7, -7};
    EXPECT_EQ(svm_get_posit(h, p), 0);
    return {p[0], p[1]};
  }
};

TEST_F(Svm, RecordsAreStoredAndReadBackPerMotor) {
  svm_handle_t h = setUp(8431, config(-1, 5), config(1, -5));
  svm_param_t p{};
  svm_config_t c{};
  ASSERT_EQ(svm_read_param(h, 1, &p), 0);
  EXPECT_EQ(p.p_gain, 10);
  EXPECT_EQ(p.veloc_limit, 8431);
  EXPECT_EQ(p.accel_limit, 65000);
  ASSERT_EQ(svm_read_config(h, 0, &c), 0);
  EXPECT_EQ(c.enc_dir, -1);
  EXPECT_EQ(c.calib_offset, 5);
  EXPECT_EQ(c.lower_limit, INT32_MIN);
  ASSERT_EQ(svm_read_config(h, 1, &c), 0);
  EXPECT_EQ(c.drive_dir, 1);
  EXPECT_EQ(c.calib_offset, -5);
  // Motor numbers other than 0 and 1 are refused.
  EXPECT_LT(svm_read_param(h, 2, &p), 0);
  EXPECT_LT(svm_read_config(h, -1, &c), 0);
}

TEST_F(Svm, HandlesAreCheckedAndTheLineHoldsOneController) {
  svm_handle_t h = 0;
  EXPECT_NE(svm_open(&h, "/dev/ttyUSB0", 3, 921600), 0);
  EXPECT_NE(svm_open(&h, "", 2, 921600), 0);
  ASSERT_EQ(svm_open(&h, "/dev/ttyUSB0", 2, 921600), 0);
  svm_handle_t other = 0;
  EXPECT_NE(svm_open(&other, "/dev/ttyUSB1", 2, 921600), 0);
  const int16_t v[2] = {1, 1};
  EXPECT_NE(svm_set_veloc(h + 1, v), 0);
  // svm_close sets h to 0, so the old value is kept here to try it after the close.
  svm_handle_t stale = h;
  svm_close(&h);
  EXPECT_FALSE(svm_testing::state().open);
  EXPECT_NE(svm_set_veloc(stale, v), 0);
  int32_t p[2];
  EXPECT_NE(svm_get_posit(stale, p), 0);
  EXPECT_LT(svm_set_mode(stale, SVM_MODE_VELOCITY), 0);
  ASSERT_EQ(svm_open(&h, "/dev/ttyUSB0", 2, 921600), 0);
  // The handle counter runs on across closes, so a reopened line never matches the stale handle.
  EXPECT_NE(h, stale);
}

TEST_F(Svm, VelocityIsLimitedSignedByTheDirectionsAndIntegrated) {
  svm_handle_t h = setUp(100);
  const int16_t v[2] = {50, -200};
  ASSERT_EQ(svm_set_veloc(h, v), 0);
  // 400 ms is 40 units of 10 ms and stays inside the watchdog's half second. Left gives 50 * 40 =
  // 2000; right is limited from -200 to -100 and gives -4000.
  svm_testing::advanceClock(400 * kMs);
  // Left: drive and encoder both reversed, so a positive command counts up.
  EXPECT_EQ(positions(h), std::make_pair(2000, -4000));
  EXPECT_EQ(svm_testing::state().rate[1], -100);

  // Count fractions are kept: 1 count per 10 ms over two 5 ms steps.
  const int16_t slow[2] = {1, 1};
  svm_set_veloc(h, slow);
  // Half a count stays in the remainder; the next 5 ms complete it, so both positions go up by
  // one.
  svm_testing::advanceClock(5 * kMs);
  EXPECT_EQ(positions(h), std::make_pair(2000, -4000));
  svm_testing::advanceClock(5 * kMs);
  EXPECT_EQ(positions(h), std::make_pair(2001, -3999));
}

TEST_F(Svm, MotorsStandStillUntilVelocityModeAndRunOnAfterClose) {
  svm_handle_t h = 0;
  ASSERT_EQ(svm_open(&h, "/dev/ttyUSB0", 2, 921600), 0);
  const int16_t v[2] = {10, 10};
  // The command is accepted in the power-on mode too, but the rate is 0 until velocity mode is
  // set.
  ASSERT_EQ(svm_set_veloc(h, v), 0);
  svm_testing::advanceClock(100 * kMs);
  EXPECT_EQ(positions(h), std::make_pair(0, 0));
  svm_close(&h);

  h = setUp(100);
  svm_set_veloc(h, v);
  svm_close(&h);
  svm_testing::advanceClock(100 * kMs);
  // Closing clears neither mode nor command. state() needs no handle, so it can still read the
  // positions: 10 * 10 = 100.
  EXPECT_EQ(svm_testing::state().position[0], 100);
  EXPECT_EQ(svm_testing::state().position[1], 100);
}

// Half a second without an accepted command stops the motors, exactly at
// that time, whether or not the controller is still open; each accepted
// command (a refused one does not count) starts the half second again.
TEST_F(Svm, TheWatchdogStopsTheMotorsHalfASecondAfterTheLastCommand) {
  svm_handle_t h = setUp(100);
  const int16_t v[2] = {10, 10};
  ASSERT_EQ(svm_set_veloc(h, v), 0);
  svm_testing::advanceClock(400 * kMs);
  ASSERT_EQ(svm_set_veloc(h, v), 0);
  svm_testing::injectFault(Call::SetVeloc, 1);
  svm_testing::advanceClock(300 * kMs);
  // This refusal comes at 700 ms and leaves the deadline at 900 ms, half a second after the
  // command accepted at 400 ms.
  EXPECT_EQ(svm_set_veloc(h, v), 1);
  svm_testing::advanceClock(199 * kMs);
  EXPECT_EQ(svm_testing::state().command[0], 10);
  svm_testing::advanceClock(2 * kMs);
  // The time is now 901 ms, but the motion is integrated only up to the deadline before the
  // command is zeroed.
  svm_testing::State s = svm_testing::state();
  EXPECT_EQ(s.command[0], 0);
  EXPECT_EQ(s.command[1], 0);
  EXPECT_EQ(s.watchdogStops, 1u);
  EXPECT_EQ(s.position[0], 900);  // 0.9 s at 10 counts per 10 ms
  svm_testing::advanceClock(1000 * kMs);
  EXPECT_EQ(positions(h).first, 900);

  ASSERT_EQ(svm_set_veloc(h, v), 0);
  svm_close(&h);
  svm_testing::advanceClock(2000 * kMs);
  // 900 from before plus 500 ms at 10 counts per 10 ms.
  EXPECT_EQ(svm_testing::state().position[0], 1400);
  EXPECT_EQ(svm_testing::state().watchdogStops, 2u);
}

TEST_F(Svm, TheCallLogKeepsOnlyTheNewestCalls) {
  svm_handle_t h = setUp(100);
  const int16_t v[2] = {1, 2};
  const size_t n = svm_testing::maxCallRecords();
  // With the four setup calls and the close, n + 15 calls are made; the oldest 15 drop out, which
  // takes all of the setup.
  for (size_t i = 0; i < n + 10; ++i) svm_set_veloc(h, v);
  svm_close(&h);
  const auto log = svm_testing::calls();
  ASSERT_EQ(log.size(), n);
  EXPECT_EQ(log.front().call, Call::SetVeloc);
  EXPECT_EQ(log.back().call, Call::Close);
}

// Another process's controller, through its view file: what it accepted,
// a fault injected into it, and its watchdog after the process is killed.
TEST(SvmRemoteView, AnotherProcessSeesTheCommandInjectsFaultsAndTheWatchdogOutlivesTheDriver) {
  const std::string path = ::testing::TempDir() + "/svm_view_" + std::to_string(::getpid());
  svm_testing::RemoteView view(path);
  EXPECT_FALSE(view.command().known);
  ::setenv("SVM_VIEW_FILE", path.c_str(), 1);
  // The peer finds the view file through the environment it inherits, so the variable must be set
  // before the launch.
  RTC::testing::Process peer({SVM_VIEW_PEER, "120", "-30"});
  ::unsetenv("SVM_VIEW_FILE");
  ASSERT_TRUE(peer.waitFor("driving"));
  svm_testing::RemoteView::Command c;
  // The peer prints "driving" before its first velocity command, so the record may still be empty;
  // this polls for about five seconds at most.
  for (int i = 0; i < 500 && !(c = view.command()).known; ++i) usleep(10000);
  ASSERT_TRUE(c.known);
  EXPECT_EQ(c.pid, peer.pid());
  EXPECT_EQ(c.wheels[0], 120);
  EXPECT_EQ(c.wheels[1], -30);
  EXPECT_FALSE(c.byWatchdog);

  view.injectFault(Call::GetPosit, 7, 2);
  std::string line;
  ASSERT_TRUE(peer.waitFor("svm_get_posit", 10, &line));
  EXPECT_EQ(line, "svm_get_posit 7");

  // The peer may get further commands accepted between this reading and the kill, hence the later
  // check for at least this count.
  const uint64_t before = view.command().accepted;
  peer.signal(SIGKILL);
  peer.wait();
  // Taken after the peer is gone, so its last command cannot be later than this. The lower bound
  // below allows 200 ms for the command cycle and the kill.
  const int64_t killed = svm_testing::RemoteView::monotonicNanos();
  usleep(600 * 1000);
  c = view.command();
  EXPECT_EQ(c.wheels[0], 0);
  EXPECT_EQ(c.wheels[1], 0);
  EXPECT_TRUE(c.byWatchdog);
  EXPECT_GE(c.accepted, before);
  // Stopped half a second after the last command the driver sent.
  EXPECT_LE(c.sinceNanos, killed + 500 * kMs);
  EXPECT_GT(c.sinceNanos, killed + 300 * kMs);
  std::remove(path.c_str());
}

TEST_F(Svm, EncoderPositionsWrapAt32Bits) {
  svm_handle_t h = setUp(100, config(1, INT32_MAX), config(-1, INT32_MIN));
  const int16_t v[2] = {1, -1};
  // One count in 10 ms takes left from INT32_MAX to INT32_MIN. On the right three minus signs
  // multiply to -1, which wraps the other way.
  svm_set_veloc(h, v);
  svm_testing::advanceClock(10 * kMs);
  EXPECT_EQ(positions(h), std::make_pair(INT32_MIN, INT32_MAX));
}

TEST_F(Svm, InjectedFaultsReturnTheirResultAndHaveNoEffect) {
  svm_handle_t h = 0;
  ASSERT_EQ(svm_open(&h, "/dev/ttyUSB0", 2, 921600), 0);
  svm_testing::injectFault(Call::SetMode, -1);
  EXPECT_EQ(svm_set_mode(h, SVM_MODE_VELOCITY), -1);
  EXPECT_EQ(svm_testing::state().mode, 0);
  EXPECT_EQ(svm_set_mode(h, SVM_MODE_VELOCITY), 0);

  // A negative number of times keeps the fault until clearFaults.
  svm_testing::injectFault(Call::GetPosit, 5, -1);
  int32_t p[2] = {42, 42};
  EXPECT_EQ(svm_get_posit(h, p), 5);
  EXPECT_EQ(svm_get_posit(h, p), 5);
  EXPECT_EQ(p[0], 42);
  svm_testing::clearFaults();
  EXPECT_EQ(svm_get_posit(h, p), 0);

  svm_testing::injectFault(Call::ReadConfig, -3, 1, 1);  // the second read fails
  svm_config_t c{};
  EXPECT_EQ(svm_read_config(h, 0, &c), 0);
  // A marker value: the failing read must leave the caller's record untouched.
  c.version = 9;
  EXPECT_EQ(svm_read_config(h, 1, &c), -3);
  EXPECT_EQ(c.version, 9);
  EXPECT_EQ(svm_read_config(h, 1, &c), 0);
}

TEST_F(Svm, TheLogRecordsEveryCallWithItsArgumentsAndResult) {
  svm_handle_t h = setUp(8431);
  const int16_t v[2] = {4215, -4215};
  svm_testing::injectFault(Call::SetVeloc, 1);
  svm_set_veloc(h, v);
  svm_close(&h);
  auto log = svm_testing::calls();
  // Four setup calls, the refused velocity and the close. Arguments are logged before the fault is
  // applied, so the refused call still shows its velocities.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].call, Call::Open);
  EXPECT_EQ(log[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(log[0].axes, 2);
  EXPECT_EQ(log[0].baud, 921600);
  EXPECT_EQ(log[1].config[0].enc_dir, -1);
  EXPECT_EQ(log[2].param[1].veloc_limit, 8431);
  EXPECT_EQ(log[3].mode, SVM_MODE_VELOCITY);
  EXPECT_EQ(log[4].call, Call::SetVeloc);
  EXPECT_EQ(log[4].velocity[1], -4215);
  EXPECT_EQ(log[4].result, 1);
  EXPECT_EQ(log[5].call, Call::Close);
  // The handle is logged before svm_close zeroes the caller's copy.
  EXPECT_EQ(log[5].handle, log[0].handle);
  EXPECT_EQ(svm_testing::calls(Call::SetVeloc).size(), 1u);
  EXPECT_STREQ(svm_testing::callName(Call::ReadConfig), "svm_read_config");

  svm_testing::reset();
  EXPECT_TRUE(svm_testing::calls().empty());
  EXPECT_FALSE(svm_testing::state().open);
}

}  // namespace
