#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Sorvik.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;

namespace {

RTC::TimedObstacles list(const std::vector<std::pair<double, double>>& points, unsigned sec = 0) {
  RTC::TimedObstacles l;
  l.tm.sec = sec;
  l.obstacles.length(static_cast<CORBA::ULong>(points.size()));
  for (CORBA::ULong i = 0; i < points.size(); ++i) {
    l.obstacles[i].x = points[i].first;
    l.obstacles[i].y = points[i].second;
    l.obstacles[i].r = 0.05;
    // The stamp carries the index of the input point, so a test can tell which points are left
    // after filtering.
    l.obstacles[i].tm.sec = 100 + i;
  }
  return l;
}

Kesh::TimedVelocity2D command(double vx, double va, unsigned sec) {
  Kesh::TimedVelocity2D c = support::velocity(vx, va);
  c.tm.sec = sec;
  c.tm.nsec = 7;
  c.id.length(1);
  c.id[0] = 42;
  c.data.vy = 0.01;
  c.error.length(1);
  c.error[0] = 0.5;
  return c;
}

// The first point is straight ahead within 0.8 m and blocks the front; the second is out of range.
const std::vector<std::pair<double, double>> kBlocked = {{0.5, 0.0}, {2.0, 1.0}};
// Not empty, so the mode is stepped, but 2 m away and therefore no obstacle in front.
const std::vector<std::pair<double, double>> kClear = {{2.0, 0.0}};

struct Rig {
  // Declared first and so destroyed last, after the writers and readers below.
  Harness h;
  Sorvik* c = nullptr;
  std::int64_t now = 0;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> vel;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedObstacles>> obst;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> velStp, velAvd;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedObstacles>> obstStp, obstAvd;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedState>> state;
  Rig() {
    c = dynamic_cast<Sorvik*>(h.create(SorvikInit, "Sorvik"));
    // Nothing is wired without a component; a test can assert on c before it uses the rest.
    if (c == nullptr) return;
    // The clock refers to this Rig, which must therefore not be moved while the component lives.
    c->setClock([this] { return now; });
    vel = h.feed<Kesh::TimedVelocity2D>(c, "in_vel");
    obst = h.feed<RTC::TimedObstacles>(c, "obstacles");
    velStp = h.listen<Kesh::TimedVelocity2D>(c, "out_vel_stp");
    velAvd = h.listen<Kesh::TimedVelocity2D>(c, "out_vel_avd");
    obstStp = h.listen<RTC::TimedObstacles>(c, "obstacles_stp");
    obstAvd = h.listen<RTC::TimedObstacles>(c, "obstacles_avd");
    state = h.listen<Kesh::TimedState>(c, "state");
    h.activate(c);
  }
  std::string step() {
    // Empties the stdio buffer before the capture, so that older text is not taken for output of
    // this step; the flush after the step brings its own text into the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    h.step(c);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // One cycle with a new list; the mode it published and the pair used ("stp"/"avd").
  std::pair<int, std::string> cycle(const std::vector<std::pair<double, double>>& points, std::string* printed) {
    obst->write(list(points));
    *printed = step();
    auto states = state->drain();
    // A pair delivers one velocity and one list, hence 2 from the pair used and 0 from the other;
    // any other split gives "?". Draining also empties the readers for the next cycle.
    size_t s = velStp->drain().size() + obstStp->drain().size();
    size_t a = velAvd->drain().size() + obstAvd->drain().size();
    // -1 is no mode, so a state that is missing or published twice fails the comparison.
    int id = states.size() == 1 ? states[0].id : -1;
    return {id, s == 2 && a == 0 ? "stp" : a == 2 && s == 0 ? "avd" : "?"};
  }
};

}  // namespace

TEST(Sorvik, ProfilePortsAndBanner) {
  Harness h;
  testing::internal::CaptureStdout();
  auto* c = h.create(SorvikInit, "Sorvik");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Kestrune Component ver.0.1\nInitialized\n\n");
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("conf.default.pthre_1"), "400.0");
  EXPECT_EQ(p.getProperty("conf.default.waittime"), "1.0");
  EXPECT_EQ(p.getProperty("kind"), "");
  EXPECT_TRUE(c->configuration().isBound("point_thread_1"));
  EXPECT_TRUE(c->configuration().isBound("point_thread_2"));
  EXPECT_FALSE(c->configuration().isBound("pthre_1"));
  std::vector<std::string> outs;
  for (auto* o : c->outPorts()) outs.push_back(o->name());
  EXPECT_EQ(outs, (std::vector<std::string>{"out_vel_stp", "out_vel_avd", "obstacles_stp", "obstacles_avd", "state"}));
  EXPECT_EQ(c->findOutPort("state")->typeName(), "TimedState");
}

TEST(Sorvik, ModeSequenceWithAnObstacleThatStaysInFront) {
  Rig r;
  ASSERT_NE(r.c, nullptr);
  std::string printed;
  r.now = 1000;
  // Blocked from the start: mode 0 on the stop pair, silent.
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(0, std::string("stp")));
  EXPECT_EQ(printed, "");
  // The clear front is needed first: only from mode 6 does a blocked front lead to a request.
  EXPECT_EQ(r.cycle(kClear, &printed), std::make_pair(6, std::string("avd")));
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(2, std::string("stp")));
  EXPECT_EQ(printed, "どいてください\n");
  // 0.6 s is within the default wait of 1.0 s; the 400001 added later makes 1000001, just past it.
  r.now += 600000;
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(3, std::string("stp")));
  r.now += 400001;
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(4, std::string("avd")));
  EXPECT_EQ(printed, "回避します\n");
  // Exactly the wait plus the extra 3 s, counted from the start of the avoid phase, so the mode
  // holds for one more cycle.
  r.now += 4000000;
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(4, std::string("avd")));
  r.now += 1;
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(6, std::string("avd")));
  EXPECT_EQ(printed, "いい加減どいてください\n");
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(2, std::string("stp")));
  // An empty list keeps the mode and still routes and publishes.
  EXPECT_EQ(r.cycle({}, &printed), std::make_pair(2, std::string("stp")));
  EXPECT_EQ(printed, "");
}

TEST(Sorvik, ForwardsWholeSamplesAndStaysSilentWithoutObstacles) {
  Rig r;
  // A command alone must not trigger any output.
  r.vel->write(command(0.3, 0.1, 11));
  EXPECT_EQ(r.step(), "");
  EXPECT_TRUE(r.state->drain().empty());
  EXPECT_TRUE(r.velStp->drain().empty());

  r.vel->write(command(0.4, 0.2, 12));
  // The step before returned without reading in_vel, so this one has to read on to the newest
  // command, 0.4. The clear list sets mode 6, which is why the avoid readers are checked.
  r.obst->write(list(kClear, 33));
  r.step();
  auto vel = r.velAvd->drain();
  ASSERT_EQ(vel.size(), 1u);
  EXPECT_EQ(vel[0].data.vx, 0.4);
  EXPECT_EQ(vel[0].data.vy, 0.01);
  EXPECT_EQ(vel[0].tm.sec, 12u);
  EXPECT_EQ(vel[0].tm.nsec, 7u);
  ASSERT_EQ(vel[0].id.length(), 1u);
  EXPECT_EQ(vel[0].id[0], 42);
  ASSERT_EQ(vel[0].error.length(), 1u);
  auto obst = r.obstAvd->drain();
  ASSERT_EQ(obst.size(), 1u);
  EXPECT_EQ(obst[0].tm.sec, 33u);
  EXPECT_EQ(obst[0].obstacles[0].tm.sec, 100u);
  auto states = r.state->drain();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].tm.sec, 0u);
  EXPECT_FALSE(states[0].isStop);
}

TEST(Sorvik, BeforeAnyCommandAZeroCommandIsForwarded) {
  Rig r;
  // A blocked first list leaves the mode at 0, so the command, still as constructed, goes to the
  // stop pair.
  r.obst->write(list(kBlocked));
  r.step();
  auto vel = r.velStp->drain();
  ASSERT_EQ(vel.size(), 1u);
  EXPECT_EQ(vel[0].data.vx, 0.0);
  EXPECT_EQ(vel[0].tm.sec, 0u);
  EXPECT_EQ(vel[0].id.length(), 0u);
}

TEST(Sorvik, NonFiniteValuesNeverReachAnOutput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Rig r;
  // One NaN is enough to zero the finite vy and va too, while the time stamp stays.
  r.vel->write(command(nan, 0.2, 9));
  // The two bad points do not count as blocking, so the mode becomes 6 and the avoid pair carries
  // the first and last points.
  r.obst->write(list({{2.0, 0.0}, {nan, 0.1}, {0.5, inf}, {1.0, 1.0}}));
  r.step();
  auto vel = r.velAvd->drain();
  ASSERT_EQ(vel.size(), 1u);
  EXPECT_EQ(vel[0].data.vx, 0.0);
  EXPECT_EQ(vel[0].data.vy, 0.0);
  EXPECT_EQ(vel[0].data.va, 0.0);
  EXPECT_EQ(vel[0].tm.sec, 9u);
  auto obst = r.obstAvd->drain();
  ASSERT_EQ(obst.size(), 1u);
  ASSERT_EQ(obst[0].obstacles.length(), 2u);
  EXPECT_EQ(obst[0].obstacles[0].x, 2.0);
  EXPECT_EQ(obst[0].obstacles[1].x, 1.0);
  // 100 + 3: the fourth input point has moved up to index 1 with its own stamp.
  EXPECT_EQ(obst[0].obstacles[1].tm.sec, 103u);
}

TEST(Sorvik, ModeAndTimerSurviveReactivation) {
  Rig r;
  std::string printed;
  r.cycle(kClear, &printed);
  r.cycle(kBlocked, &printed);
  // The request was made at time 0 and its wait runs on through the restart. At 1000001 it is
  // over, so the next blocked cycle goes from mode 2 straight to 4.
  r.h.deactivate(r.c);
  r.h.activate(r.c);
  r.now += 1000001;
  EXPECT_EQ(r.cycle(kBlocked, &printed), std::make_pair(4, std::string("avd")));
}
