/*
 * Drives the Kestrune component cycle by cycle through its ports and checks the line it prints,
 * the velocities it writes and the messages it logs. A Rig creates, connects and activates one
 * component; a test then writes a command and an obstacle list before each step, because a cycle
 * answers only when both have arrived. Expected speeds depend on earlier cycles, since the last
 * output limits how fast the next may rise. Tests of creation, refusal and the grid's holder use a
 * bare Harness, as they need control over steps that Rig does by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune.h"
#include "nearest.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

using support::obstacles;

// The sideways speed and the time stamp are set to values other than zero so that a test can tell
// that the output does not carry them over.
Kesh::TimedVelocity2D command(double v, double w) {
  Kesh::TimedVelocity2D c = support::velocity(v, w);
  c.data.vy = 0.7;
  c.tm.sec = 12;
  return c;
}

// Gives 41 points across the robot's path at distance x, 5 cm apart, from 1 m on one side to 1 m
// on the other.
std::vector<std::pair<double, double>> wall(double x) {
  std::vector<std::pair<double, double>> points;
  for (int k = -20; k <= 20; ++k) points.push_back({x, 0.05 * k});
  return points;
}

// The harness is declared first and so destroyed last, after the writers and the reader it handed
// out. If creation fails, c is null and the ports stay unset, so check c before using them.
struct Rig {
  Harness h;
  Kestrune* c;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> vel;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedObstacles>> obst;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> out;
  Rig() {
    c = dynamic_cast<Kestrune*>(h.create(KestruneInit, "Kestrune"));
    if (c == nullptr) return;
    vel = h.feed<Kesh::TimedVelocity2D>(c, "in_vel");
    obst = h.feed<RTC::TimedObstacles>(c, "obstacles");
    out = h.listen<Kesh::TimedVelocity2D>(c, "out_vel");
    h.activate(c);
  }
  // One cycle; returns what it printed.
  std::string step() {
    // The first flush keeps text buffered earlier out of the capture; the one after the step
    // pushes the component's own output into it before it is read.
    fflush(stdout);
    testing::internal::CaptureStdout();
    h.step(c);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

}  // namespace

TEST(Kestrune, ProfilePortsAndBanner) {
  Harness h;
  testing::internal::CaptureStdout();
  auto* c = h.create(KestruneInit, "Kestrune");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Kestrune Component ver.0.1\nInitialized\n\n");
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("implementation_id"), "Kestrune");
  EXPECT_EQ(p.getProperty("activity_type"), "DataFlowComponent");
  EXPECT_EQ(p.getProperty("kind"), "");
  EXPECT_EQ(p.getProperty("max_instance"), "10");
  EXPECT_EQ(p.getProperty("language"), "C++");
  EXPECT_EQ(p.getProperty("conf.default.acceleration"), "1.0");
  EXPECT_EQ(p.getProperty("conf.default.space"), "0.15");
  ASSERT_EQ(c->inPorts().size(), 2u);
  EXPECT_EQ(c->inPorts()[0]->name(), "in_vel");
  EXPECT_EQ(c->inPorts()[1]->name(), "obstacles");
  EXPECT_EQ(c->inPorts()[1]->typeName(), "TimedObstacles");
  EXPECT_EQ(c->findOutPort("out_vel")->typeName(), "TimedVelocity2D");
  for (const char* name :
       {"body_radius", "speed_weight", "turn_weight", "length_weight", "interval_length", "space", "acceleration"})
    EXPECT_TRUE(c->configuration().isBound(name)) << name;
}

TEST(Kestrune, WaitsForBothInputsAndDrainsToTheNewest) {
  Rig r;
  ASSERT_NE(r.c, nullptr);
  // A command alone must print nothing, write nothing and stay in the queue for the cycle in which
  // a list arrives.
  r.vel->write(command(0.3, 0.1));
  EXPECT_EQ(r.step(), "");
  EXPECT_TRUE(r.out->drain().empty());
  auto* velIn = dynamic_cast<RTC::InPort<Kesh::TimedVelocity2D>*>(r.c->findInPort("in_vel"));
  ASSERT_NE(velIn, nullptr);
  EXPECT_EQ(velIn->unreadCount(), 1u);  // still queued

  r.vel->write(command(0.04, 0.3));
  r.obst->write(obstacles({{0.15, 0.1}}));  // near: would stop
  r.obst->write(obstacles({{3.0, 3.0}}));   // the newest list
  // The line gives commanded and sent forward speed, then commanded and sent turn rate. The
  // forward speed of 0.04 is sent as 0, while the turn passes unchanged. Had the near point been
  // used, the turn rate would be 0 as well.
  EXPECT_EQ(r.step(), " 0.040000 0.000000 0.300000 0.300000 \n");
  auto samples = r.out->drain();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].data.vx, 0.0);
  EXPECT_EQ(samples[0].data.vy, 0.0);
  EXPECT_EQ(samples[0].data.va, 0.3);
  // The output has a zero stamp although the command carried 12 seconds.
  EXPECT_EQ(samples[0].tm.sec, 0u);
  EXPECT_EQ(samples[0].tm.nsec, 0u);
  EXPECT_EQ(samples[0].id.length(), 0u);
  EXPECT_EQ(samples[0].error.length(), 0u);

  r.obst->write(obstacles({{3.0, 3.0}}));  // obstacles without a command
  EXPECT_EQ(r.step(), "");
  EXPECT_TRUE(r.out->drain().empty());
}

TEST(Kestrune, AnEmptyListPassesTheNewestCommandRateLimited) {
  Rig r;
  r.vel->write(command(0.1, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  r.step();
  r.vel->write(command(0.2, 0.5));
  r.vel->write(command(0.3, 0.1));
  r.obst->write(obstacles({}));
  // The sent speed rises by 0.008 from the previous 0.1, giving 0.108 rather than 0.3. The turn
  // rate goes from 0 to 0.1 in one cycle, so it is not limited here. A turn rate of 0.5 would mean
  // that the older command was used.
  EXPECT_EQ(r.step(), "tracking... 0.300000 0.108000 0.100000 0.100000 \n");
  auto samples = r.out->drain();
  // The first cycle's sample was not drained, so index 1 belongs to the cycle under test.
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_DOUBLE_EQ(samples[1].data.vx, 0.108);
  EXPECT_EQ(samples[1].data.vy, 0.0);
  EXPECT_EQ(samples[1].data.va, 0.1);
  auto* velIn = dynamic_cast<RTC::InPort<Kesh::TimedVelocity2D>*>(r.c->findInPort("in_vel"));
  ASSERT_NE(velIn, nullptr);
  EXPECT_EQ(velIn->unreadCount(), 0u);
}

TEST(Kestrune, AScanThatStopsComingWritesNothingWhileCommandsGoOn) {
  // The motor driver drops a command that has grown old; the avoider must
  // not stand in for the missing scan, neither with its last list nor as
  // if the view were clear.
  Rig r;
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles({}));
  r.step();
  ASSERT_EQ(r.out->drain().size(), 1u);
  // Each cycle brings a fresh command but no list, so a single kept list or an assumed clear view
  // would show up as output.
  for (int cycle = 0; cycle < 20; ++cycle) {
    r.vel->write(command(0.3, 0.0));
    EXPECT_EQ(r.step(), "");
  }
  EXPECT_TRUE(r.out->drain().empty());
  // The scan comes back: the newest command is answered at once.
  r.vel->write(command(0.25, 0.1));
  r.obst->write(obstacles({}));
  // Going from 0.3 down to 0.25 takes effect in one cycle: the limit seen in the other tests holds
  // back a rise, not this drop.
  EXPECT_EQ(r.step(), "tracking... 0.250000 0.250000 0.100000 0.100000 \n");
  EXPECT_EQ(r.out->drain().size(), 1u);
}

TEST(Kestrune, StopsNearAnObstacleAndCarriesTheLastOutputAcrossReactivation) {
  Rig r;
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  std::string text = r.step();
  EXPECT_NE(text.find("tracking... 0.300000 0.300000 0.000000 0.000000 \n"), std::string::npos) << text;
  // This remembered speed is where the next cycle's limit starts from.
  EXPECT_EQ(r.c->lastOutput().prevVx, 0.3);

  // The remembered speed must survive the pair of calls: the next command of 0.5 gives 0.3 + 0.008
  // = 0.308. The very first cycle, with no earlier output, took 0.3 at once.
  r.h.deactivate(r.c);
  r.h.activate(r.c);
  r.vel->write(command(0.5, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  text = r.step();
  EXPECT_NE(text.find("tracking... 0.500000 0.308000 0.000000 0.000000 \n"), std::string::npos) << text;

  r.vel->write(command(0.5, 0.2));
  // The first point is about 0.18 m away, near enough to stop both speed and turn, whatever else
  // the list holds.
  r.obst->write(obstacles({{0.15, 0.1}, {2.0, 0.0}}));
  EXPECT_EQ(r.step(), " 0.500000 0.000000 0.200000 0.000000 \n");
  auto samples = r.out->drain();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[2].data.vx, 0.0);
  EXPECT_EQ(samples[2].data.va, 0.0);
}

TEST(Kestrune, AHugeTurnRateThenABlockedCommandAndJunkPointsEveryCycleEnds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Rig r;
  // Far, infinite and NaN coordinates are mixed with one ordinary point, so the list is neither
  // empty nor wholly unusable.
  std::vector<std::pair<double, double>> junk = {{1e10, 0.0}, {inf, 1.0}, {nan, 0.0}, {2.0, nan}, {3.0, 3.0}};
  // A turn rate this large makes headings so big that wrapping them one turn at a time would not
  // finish in any useful time.
  r.vel->write(command(0.3, 1e15));
  r.obst->write(obstacles(junk));
  r.step();
  // A wall 0.25 m ahead blocks the command, which sends the cycle into the search for another
  // pair; the junk goes in behind it so that the search meets both.
  std::vector<std::pair<double, double>> blocked = wall(0.25);
  blocked.insert(blocked.end(), junk.begin(), junk.end());
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles(blocked));
  std::string text = r.step();
  EXPECT_NE(text.find("avoiding...rotate..."), std::string::npos) << text;
  r.vel->write(command(nan, 0.2));
  r.obst->write(obstacles(junk));
  r.step();
  auto samples = r.out->drain();
  // The NaN command is answered too, with a written stop rather than silence.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].data.va, 1e15);
  for (const auto& s : samples) EXPECT_TRUE(std::isfinite(s.data.vx) && std::isfinite(s.data.va));
  EXPECT_EQ(samples[2].data.vx, 0.0);
  EXPECT_EQ(samples[2].data.va, 0.0);
}

TEST(Kestrune, AScanLongerThanTheGridIsToldOncePerActivation) {
  LogCapture log;
  Rig r;
  // The points are all the same because the length of the list is what matters: 1300 less the 1200
  // held leaves 100 over.
  std::vector<std::pair<double, double>> points(1300, {3.0, 3.0});
  auto warnings = [&] {
    int n = 0;
    // Adding the comparison counts one for each matching message since the capture began, so the
    // later check expects the total of both activations.
    for (const std::string& m : log.messages(RTC::Logger::WARN))
      n += m.find("obstacle list of 1300 points is more than the point grid holds (1200): the 100 farthest") !=
           std::string::npos;
    return n;
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    r.vel->write(command(0.3, 0.0));
    r.obst->write(obstacles(points));
    r.step();
  }
  // A list that is too long is still answered in each cycle; it only adds the warning.
  EXPECT_EQ(r.out->drain().size(), 3u);
  EXPECT_EQ(warnings(), 1);
  r.h.deactivate(r.c);
  r.h.activate(r.c);
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles(points));
  r.step();
  EXPECT_EQ(warnings(), 2);
}

TEST(Kestrune, ABodyRadiusTheGridCannotSeeExactlyIsRefused) {
  LogCapture log;
  Harness h;
  auto* c = dynamic_cast<Kestrune*>(h.create(KestruneInit, "Kestrune"));
  ASSERT_NE(c, nullptr);
  auto out = h.listen<Kesh::TimedVelocity2D>(c, "out_vel");
  auto vel = h.feed<Kesh::TimedVelocity2D>(c, "in_vel");
  auto obst = h.feed<RTC::TimedObstacles>(c, "obstacles");
  // The value is searched for as typed, so each one below is spelled the way the message prints
  // it, as with 1e+09.
  auto refused = [&](const char* value) {
    for (const std::string& m : log.messages(RTC::Logger::ERROR))
      if (m.find(std::string("body_radius ") + value + " m is refused: give 0 to 0.35 m") != std::string::npos)
        return true;
    return false;
  };
  // 0.36 lies just above the upper limit and -0.1 below the lower one; 0.35 is tried further down,
  // as the limit itself is allowed.
  for (const char* value : {"0.45", "0.36", "-0.1", "1e+09"}) {
    ASSERT_TRUE(c->configuration().requestValue("body_radius", value)) << value;
    EXPECT_EQ(h.activate(c), RTC::RTC_ERROR) << value;
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error) << value;
    EXPECT_TRUE(refused(value)) << value;
    // The refusal leaves the component in the Error state, so it is reset before the next value is
    // tried.
    EXPECT_EQ(h.reset(c), RTC::RTC_OK);
  }
  ASSERT_TRUE(c->configuration().requestValue("body_radius", "0.35"));
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  vel->write(command(0.3, 0.0));
  obst->write(obstacles({{3.0, 3.0}}));
  h.step(c);
  EXPECT_EQ(out->drain().size(), 1u);
  // Set while active: refused at the next cycle, and nothing more is written.
  ASSERT_TRUE(c->configuration().requestValue("body_radius", "0.5"));
  vel->write(command(0.3, 0.0));
  obst->write(obstacles({{3.0, 3.0}}));
  // The first cycle refuses the radius; the further ones show that a component in Error stays
  // silent.
  h.step(c, 3);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
  // No earlier value prints as 0.5, so this message can only come from the change made while
  // active.
  EXPECT_TRUE(refused("0.5"));
  EXPECT_TRUE(out->drain().empty());
}

TEST(Kestrune, ASecondGridUserInTheProcessIsRefused) {
  LogCapture log;
  Harness h;
  auto* first = h.create(KestruneInit, "Kestrune");
  ASSERT_NE(first, nullptr);
  // Creation alone takes the grid; the component has not been activated.
  EXPECT_EQ(grid_holder(), first->getInstanceName());
  // The second instance is refused at creation, before it could write its own points into the
  // shared grid.
  EXPECT_EQ(h.manager().createComponent("Kestrune"), nullptr);
  bool told = false;
  for (const std::string& m : log.messages(RTC::Logger::ERROR))
    told = told ||
           m.find("obstacle point grid of this process is in use by " + first->getInstanceName()) != std::string::npos;
  EXPECT_TRUE(told);
  // Once the holder goes, the grid is free again.
  h.manager().deleteComponent(first);
  EXPECT_EQ(grid_holder(), "");
  // This also shows that the refused instance left no claim on the grid.
  EXPECT_NE(h.manager().createComponent("Kestrune"), nullptr);
}
