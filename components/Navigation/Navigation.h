// Navigator: walks the planned route waypoint by waypoint and sends the
// path follower turn, line and stop segments, with its state number.
#pragma once

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "navigator.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Navigation : public RTC::DataFlowComponentBase {
 public:
  explicit Navigation(RTC::Manager* manager);
  ~Navigation() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Navigation>& declaration();

 private:
  // Drains `min_path`; true when a usable route arrived (it then is in
  // force and printed). Routes without poses or with a non-finite number
  // are dropped.
  bool takeRoute();
  // Drains `position`; true when a usable pose arrived (it then is the
  // robot pose). Poses with a non-finite number are dropped.
  bool takePose();
  void sendSegment();

  Kesh::TimedPose2D m_position;
  Kesh::TimedPath2DSeq m_min_path;
  RTC::Path m_path;
  RTC::TimedState m_status;
  RTC::InPort<Kesh::TimedPose2D> m_positionIn;
  RTC::InPort<Kesh::TimedPath2DSeq> m_min_pathIn;
  RTC::OutPort<RTC::Path> m_pathOut;
  RTC::OutPort<RTC::TimedState> m_statusOut;

  double m_judge_radius = 0;
  double m_max_vel = 0;

  navigation::Navigator m_navigator;
  navigation::Pose m_robot;        // newest usable robot pose
  bool m_havePose = false;         // whether any usable pose has arrived
  bool m_poseFaultLogged = false;  // one warning per run of unusable poses
};

extern "C" {
void NavigationInit(RTC::Manager* manager);
}
