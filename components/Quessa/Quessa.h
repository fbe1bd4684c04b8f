// Path planner: reads the route graph at activation and, for each new goal,
// plans a least-cost route from the robot's pose, plots it and sends it on
// min_path.
#pragma once

#include <memory>
#include <string>

#include "Quandrel.hh"
#include "planner.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Quessa : public RTC::DataFlowComponentBase {
 public:
  explicit Quessa(RTC::Manager* manager);
  ~Quessa() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Quessa>& declaration();

 private:
  // Attaches pose and goal and starts the search.
  void plan();
  // Runs the search in progress for at most one slice of time, so that the
  // context's thread comes back to deactivations and shutdowns in time
  // whatever the map; the plan ends when the search does.
  void continuePlan();
  void sendRoute(TD_path* route);
  // Logs why the goal cannot be planned and sends a route that stops the
  // robot where it is (or owes it until the robot's pose is finite).
  void refuseGoal(const char* why);
  // Sends the owed stop route once the newest pose is finite: a stop route
  // built from a non-finite pose would be dropped by the navigator, which
  // would keep driving its old route.
  void sendOwedStopRoute();

  Kesh::TimedPose2D m_current_position;
  RTC::InPort<Kesh::TimedPose2D> m_current_positionIn;
  Kesh::TimedPose2D m_goal;
  RTC::InPort<Kesh::TimedPose2D> m_goalIn;
  Kesh::TimedPath2DSeq m_min_path;
  RTC::OutPort<Kesh::TimedPath2DSeq> m_min_pathOut;

  std::string m_map_file;
  // The most entries one plan's search may take from its queue.
  long long m_max_search_steps = 0;
  TD_path* m_graph = nullptr;
  std::unique_ptr<RouteSearch> m_search;  // the plan in progress
  TD_path* m_route = nullptr;
  int m_loaded = 0;
  // A goal waits on its port until the robot's pose is known.
  bool m_havePose = false;
  bool m_toldWaiting = false;
  bool m_stopOwed = false;
  bool m_toldStopWaiting = false;
};

extern "C" {
void QuessaInit(RTC::Manager* manager);
}
