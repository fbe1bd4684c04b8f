// A Quessa instance on a stepped context, in a temporary working directory,
// with probes on its three ports and gnuplot pointed at a missing program
// unless a test chooses another.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Quessa.h"
#include "gnuplot_pipe.h"
#include "rtc/testing/Harness.h"
#include "test_support.h"

inline Kesh::TimedPose2D pose(double x, double y, double heading = 0) {
  Kesh::TimedPose2D p;
  p.data.position.x = x;
  p.data.position.y = y;
  p.data.heading = heading;
  return p;
}

// Nodes (0,0), (1,0), (1,1); links 0-1 and 1-2.
constexpr const char* kThreeNodeMap = "n 0 0 0\nn 1 0 0\nn 1 1 0\nl 0 1 0\nl 1 2 0\n";

class QuessaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GnuplotPipe::process().resetForTesting("/nonexistent/gnuplot");
    component = harness.create(QuessaInit, "Quessa");
    ASSERT_NE(component, nullptr);
    poses = harness.feed<Kesh::TimedPose2D>(component, "current_position");
    goals = harness.feed<Kesh::TimedPose2D>(component, "goal");
    routes = harness.listen<Kesh::TimedPath2DSeq>(component, "min_path");
  }
  void TearDown() override {
    std::fflush(stdout);
    GnuplotPipe::process().resetForTesting(GnuplotPipe::kDefaultProgram);
  }

  // Activates with the route map given (written as "route_map" unless null).
  void activateWith(const char* map) {
    if (map != nullptr) writeFile("route_map", map);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(harness.activate(component), RTC::RTC_OK);
    std::fflush(stdout);
    activationOutput = ::testing::internal::GetCapturedStdout();
  }
  // One cycle; returns what it printed.
  std::string step() {
    ::testing::internal::CaptureStdout();
    harness.step(component);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  size_t waitingGoals() {
    return dynamic_cast<RTC::InPort<Kesh::TimedPose2D>&>(*component->findInPort("goal")).unreadCount();
  }
  bool logged(const std::string& text) {
    for (const std::string& m : log.messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  support::WorkingFolder dir;
  RTC::testing::LogCapture log{RTC::Logger::INFO};
  RTC::testing::Harness harness;
  RTC::DataFlowComponentBase* component = nullptr;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> poses;
  std::unique_ptr<RTC::testing::Writer<Kesh::TimedPose2D>> goals;
  std::unique_ptr<RTC::testing::Reader<Kesh::TimedPath2DSeq>> routes;
  std::string activationOutput;
};
