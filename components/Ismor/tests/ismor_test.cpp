/*
 * Runs the detector as a component in a test harness and checks its outputs, console text, log
 * messages and state, and that the point grid has one holder per process. Rig creates the
 * component, connects both inputs and the output, activates it, and returns the printed text of a
 * cycle from step. Outputs collect in the reader until drained, so several steps can be checked
 * together. The GridUsers tests put a Kestrune component beside the detector to compete for the
 * grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Ismor.h"
#include "Kestrune.h"
#include "nearest.h"
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"
#include "support/messages.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;

namespace {

using support::obstacles;

Kesh::TimedVelocity2D command(double v, double w) {
  Kesh::TimedVelocity2D c = support::velocity(v, w);
  // Sideways speed and time are filled so that a test can see that neither reaches the output.
  c.data.vy = 0.4;
  c.tm.sec = 3;
  return c;
}

struct Rig {
  Harness h;
  Ismor* c;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> vel;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedObstacles>> obst;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedVelocity2D>> out;
  Rig() {
    c = dynamic_cast<Ismor*>(h.create(IsmorInit, "Ismor"));
    // After a failed creation the writers and the reader stay null; a test that asserts on c stops
    // before it uses them.
    if (c == nullptr) return;
    vel = h.feed<Kesh::TimedVelocity2D>(c, "in_vel");
    obst = h.feed<RTC::TimedObstacles>(c, "obstacles");
    out = h.listen<Kesh::TimedVelocity2D>(c, "out_vel");
    h.activate(c);
  }
  std::string step() {
    // Flushed before the capture too, or text left in the buffer by earlier calls would count as
    // output of this step.
    fflush(stdout);
    testing::internal::CaptureStdout();
    h.step(c);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

bool toldInUse(const LogCapture& log, const std::string& holder) {
  // The refusal has to name the current holder, so the search text ends with the instance name.
  for (const std::string& m : log.messages(RTC::Logger::ERROR))
    if (m.find("obstacle point grid of this process is in use by " + holder) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Ismor, ProfilePortsAndBanner) {
  Harness h;
  testing::internal::CaptureStdout();
  auto* c = h.create(IsmorInit, "Ismor");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ismor Component ver.0.1\nInitialized\n\n");
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  EXPECT_EQ(p.getProperty("type_name"), "Ismor");
  EXPECT_EQ(p.getProperty("activity_type"), "DataFlowComponent");
  EXPECT_EQ(p.getProperty("conf.default.acceleration"), "1.0");
  EXPECT_EQ(p.getProperty("conf.default.speed_weight"), "");
  for (const char* name : {"body_radius", "acceleration", "space", "interval_length"})
    EXPECT_TRUE(c->configuration().isBound(name)) << name;
  EXPECT_FALSE(c->configuration().isBound("speed_weight"));
  EXPECT_EQ(c->inPorts()[0]->name(), "in_vel");
  EXPECT_EQ(c->inPorts()[1]->name(), "obstacles");
  EXPECT_EQ(c->findOutPort("out_vel")->typeName(), "TimedVelocity2D");
}

TEST(Ismor, CyclesPrintHogeOnceBothInputsHaveData) {
  Rig r;
  ASSERT_NE(r.c, nullptr);
  r.obst->write(obstacles({{3.0, 3.0}}));
  EXPECT_EQ(r.step(), "");  // no command yet: nothing read
  r.vel->write(command(0.3, 0.1));
  r.vel->write(command(0.04, 0.3));  // the newest
  std::string text = r.step();
  // The trace shows 0.04 and not 0.3, so the older command was discarded. The slow one turns on
  // the spot: vx 0, va 0.3.
  EXPECT_EQ(text, "hoge\n 0.040000 0.000000 0.300000 0.300000 \n");
  auto samples = r.out->drain();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].data.vx, 0.0);
  EXPECT_EQ(samples[0].data.vy, 0.0);
  EXPECT_EQ(samples[0].data.va, 0.3);
  EXPECT_EQ(samples[0].tm.sec, 0u);

  // An empty list: "hoge", both drained, nothing written.
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles({}));
  EXPECT_EQ(r.step(), "hoge\n");
  EXPECT_TRUE(r.out->drain().empty());
  // The step before emptied both inputs, so this one returns before it prints anything.
  EXPECT_EQ(r.step(), "");
}

TEST(Ismor, TracksThenLimitsAndStopsNearAnObstacle) {
  Rig r;
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  EXPECT_NE(r.step().find("tracking... 0.300000 0.300000 0.000000 0.000000 \n"), std::string::npos);
  // Going inactive and active again keeps the last speed of 0.3, so 0.6 is limited to 0.308 and
  // not treated as a start from rest.
  r.h.deactivate(r.c);
  r.h.activate(r.c);
  r.vel->write(command(0.6, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  EXPECT_NE(r.step().find("tracking... 0.600000 0.308000 0.000000 0.000000 \n"), std::string::npos);
  EXPECT_DOUBLE_EQ(r.c->lastSpeed(), 0.308);
  r.vel->write(command(0.6, 0.2));
  // The first point is 0.141 m away, so the speed falls from 0.308 to 0 in one cycle: the limit
  // does not delay a stop.
  r.obst->write(obstacles({{0.1, 0.1}, {3.0, 3.0}}));
  EXPECT_EQ(r.step(), "hoge\n 0.600000 0.000000 0.200000 0.000000 \n");
  auto samples = r.out->drain();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[2].data.vx, 0.0);
}

TEST(Ismor, AHugeTurnRateThenABlockedCommandEnds) {
  Rig r;
  const double nan = std::nan("");
  // A turn rate of 1e15 and points that are infinite or NaN must neither hang the cycle nor spoil
  // the stored speed. The second cycle, with a wall 0.25 m ahead, shows that the component still
  // decides.
  r.vel->write(command(0.3, 1e15));
  r.obst->write(obstacles({{1e10, 0.0}, {INFINITY, 0.0}, {nan, 0.0}, {3.0, 3.0}}));
  r.step();
  std::vector<std::pair<double, double>> wall;
  for (int k = -20; k <= 20; ++k) wall.push_back({0.25, 0.05 * k});
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles(wall));
  EXPECT_NE(r.step().find("slow...0.000000 "), std::string::npos);
  auto samples = r.out->drain();
  ASSERT_EQ(samples.size(), 2u);
  for (const auto& s : samples) EXPECT_TRUE(std::isfinite(s.data.vx) && std::isfinite(s.data.va));
  EXPECT_EQ(samples[1].data.vx, 0.0);
}

TEST(GridUsers, TheAvoiderAndTheDetectorRefuseToShareAProcess) {
  LogCapture log;
  Harness h;
  auto* detector = h.create(IsmorInit, "Ismor");
  ASSERT_NE(detector, nullptr);
  // This only registers the factory; the creation on the next line is what fails while the
  // detector holds the grid.
  KestruneInit(&h.manager());
  EXPECT_EQ(h.manager().createComponent("Kestrune"), nullptr);
  EXPECT_TRUE(toldInUse(log, detector->getInstanceName()));
  EXPECT_EQ(h.manager().createComponent("Ismor"), nullptr);  // nor two detectors
  // Deleting the holder gives the grid back, so the creation that failed above now succeeds.
  h.manager().deleteComponent(detector);
  EXPECT_NE(h.manager().createComponent("Kestrune"), nullptr);
}

TEST(GridUsers, ModulesLoadedIntoOneManagerShareTheOneGrid) {
  LogCapture log;
  Skeln::Properties config;
  // The load path is part of the configuration the harness is built with, so it has to be set
  // first.
  config.setProperty("manager.modules.load_path", RTC::testing::buildDir() + "/modules");
  Harness h(config);
  ASSERT_TRUE(h.manager().loadModule("Kestrune"));
  ASSERT_TRUE(h.manager().loadModule("Ismor"));
  auto* avoider = h.manager().createComponent("Kestrune");
  ASSERT_NE(avoider, nullptr);
  // The test binary asks for the holder itself; seeing the avoider's name shows that it and the
  // loaded module use the same grid state.
  EXPECT_EQ(grid_holder(), avoider->getInstanceName());
  EXPECT_EQ(h.manager().createComponent("Ismor"), nullptr);
  EXPECT_TRUE(toldInUse(log, avoider->getInstanceName()));
  h.manager().deleteComponent(avoider);
  EXPECT_EQ(grid_holder(), "");
}

TEST(Ismor, ABodyRadiusTheGridCannotSeeExactlyIsRefusedAndLongScansAreToldOnce) {
  LogCapture log;
  Rig r;
  ASSERT_NE(r.c, nullptr);
  // Counts matching messages, since a report made once per activation needs a number and not just
  // a hit.
  auto count = [&](int level, const std::string& text) {
    int n = 0;
    for (const std::string& m : log.messages(level)) n += m.find(text) != std::string::npos;
    return n;
  };
  // The scan is too long in both cycles: each still writes an output, but the warning is expected
  // once.
  std::vector<std::pair<double, double>> points(1300, {3.0, 3.0});
  for (int cycle = 0; cycle < 2; ++cycle) {
    r.vel->write(command(0.3, 0.0));
    r.obst->write(obstacles(points));
    r.step();
  }
  EXPECT_EQ(r.out->drain().size(), 2u);
  EXPECT_EQ(count(RTC::Logger::WARN, "obstacle list of 1300 points is more than the point grid holds"), 1);

  r.h.deactivate(r.c);
  // 0.45 lies above the 0.35 m named in the message, so activation ends in the error state. The
  // step that follows has both inputs filled and must still write nothing.
  ASSERT_TRUE(r.c->configuration().requestValue("body_radius", "0.45"));
  EXPECT_EQ(r.h.activate(r.c), RTC::RTC_ERROR);
  EXPECT_EQ(r.c->state(), RTC::LifeCycleState::Error);
  EXPECT_EQ(count(RTC::Logger::ERROR, "body_radius 0.45 m is refused: give 0 to 0.35 m"), 1);
  r.vel->write(command(0.3, 0.0));
  r.obst->write(obstacles({{3.0, 3.0}}));
  r.step();
  EXPECT_TRUE(r.out->drain().empty());
}
