// Watches a running chain from outside: the route, the navigator's state
// and the pose. Prints a short progress account and decides when the drive
// is over (goal heading reached, or the time limit).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/OutputBuffer.h"

class RouteMonitor : public RTC::DataFlowComponentBase {
 public:
  explicit RouteMonitor(RTC::Manager* manager);
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override;

  // Where progress goes (the terminal), set before activation: a buffer,
  // so that a terminal that does not take the lines never holds the
  // monitor's cycle. Without one, progress goes to standard output.
  static RTC::OutputBuffer* out;
  // Queues progress text (whole lines) on `out`.
  static void say(const std::string& text);
  struct Outcome {
    bool finished = false;
    bool reached = false;
    double seconds = 0;
    double driven = 0;
    Kesh::TimedPose2D pose{};
    RTC::Pose2D goalNode{};
    RTC::Pose2D goal{};
    bool haveRoute = false;
    // The planner sent a stop route: it could not plan to the goal.
    bool planRefused = false;
  };
  static Outcome outcome;

 private:
  void finish(bool reached);

  Kesh::TimedPath2DSeq m_route;
  RTC::InPort<Kesh::TimedPath2DSeq> m_routeIn;
  RTC::TimedState m_state;
  RTC::InPort<RTC::TimedState> m_stateIn;
  Kesh::TimedPose2D m_pose;
  RTC::InPort<Kesh::TimedPose2D> m_poseIn;
  double m_timeLimit = 180;
  std::string m_trailFile;
  FILE* m_trail = nullptr;
  int m_lastState = 0;
  int m_waypoint = 0;
  bool m_started = false;
  bool m_havePose = false;
  double m_lastX = 0;
  double m_lastY = 0;
  std::chrono::steady_clock::time_point m_start;
};

extern "C" void RouteMonitorInit(RTC::Manager* manager);
