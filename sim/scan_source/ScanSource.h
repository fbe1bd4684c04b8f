// A laser range finder standing outside the system, for deployments without
// a real one: from the robot's pose and a flat world of walls and boxes it
// writes range scans in millimetres, in the geometry the laser converter
// reads, and reports how close the robot came to the world (the ground
// truth for judging obstacle handling).
//
// Ports: in "pose" (Kesh::TimedPose2D); out "urg" (RTC::TimedLongSeq, one
// scan per cycle once a pose is known, stamped with that pose's stamp);
// out "closest" (RTC::TimedDoubleSeq: the smallest distance so far from the
// robot's centre to any wall [m], and the robot's x and y there).
#pragma once

#include <string>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "clearance.h"
#include "range_scan.h"
#include "rtc/Component.h"
#include "world.h"

class ScanSource : public RTC::DataFlowComponentBase {
 public:
  explicit ScanSource(RTC::Manager* manager);
  ~ScanSource() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 private:
  // Empty when the parameters make a range finder; otherwise why not.
  std::string configure();
  bool takePoses();

  Kesh::TimedPose2D m_pose;
  RTC::TimedLongSeq m_scan;
  RTC::TimedDoubleSeq m_closest;
  RTC::InPort<Kesh::TimedPose2D> m_poseIn;
  RTC::OutPort<RTC::TimedLongSeq> m_scanOut;
  RTC::OutPort<RTC::TimedDoubleSeq> m_closestOut;

  // Bound parameters.
  std::string m_world;
  sim::ScanGeometry m_geometryParams;

  // Taken at activation.
  sim::World m_worldModel;
  sim::ScanGeometry m_geometry;

  bool m_havePose = false;
  sim::Pose m_robot;
  sim::ClosestApproach m_approach;
};

extern "C" {
void ScanSourceInit(RTC::Manager* manager);
}
