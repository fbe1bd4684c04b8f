// The loadable module, loaded by the manager as a deployment loads it.
#include <gtest/gtest.h>

#include "Quandrel.hh"
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"
#include "test_support.h"

TEST(QuessaModule, LoadsInTheManagerAndMakesAWorkingPlanner) {
  support::WorkingFolder dir;  // the instance reads "route_map" from here
  Skeln::Properties config;
  config.setProperty("manager.modules.load_path", RTC::testing::buildDir() + "/modules");
  RTC::testing::Harness h(config);
  auto loaded = h.manager().loadModule("Quessa");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(h.manager().hasFactory("Quessa"));
  RTC::DataFlowComponentBase* c = h.manager().createComponent("Quessa");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getTypeName(), "Quessa");
  ASSERT_NE(c->findInPort("current_position"), nullptr);
  ASSERT_NE(c->findInPort("goal"), nullptr);
  ASSERT_NE(c->findOutPort("min_path"), nullptr);
  EXPECT_EQ(c->findOutPort("min_path")->typeName(), "TimedPath2DSeq");

  // Without a route map the instance plans nothing, and starts no gnuplot.
  auto poses = h.feed<Kesh::TimedPose2D>(c, "current_position");
  auto goals = h.feed<Kesh::TimedPose2D>(c, "goal");
  auto routes = h.listen<Kesh::TimedPath2DSeq>(c, "min_path");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot open the assigned file.\n"), std::string::npos);
  Kesh::TimedPose2D p{};
  poses->write(p);
  goals->write(p);
  h.step(c);
  EXPECT_TRUE(routes->drain().empty());
  EXPECT_EQ(h.deactivate(c), RTC::RTC_OK);
}
