// Odometry: integrates the two wheel angles into a pose, re-anchored by
// every reference pose that arrives on LocalizedPosition.
#pragma once

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "odometry_math.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Odometry : public RTC::DataFlowComponentBase {
 public:
  explicit Odometry(RTC::Manager* manager);
  ~Odometry() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Takes one reference pose; false when the port had none to give.
  virtual bool getLocalizedPosition();
  // Takes one wheel-angle sample with its time step and the wheel rates;
  // false when the sample cannot be used.
  virtual bool getWheelAngleData();
  // One integration step; false when it gives no finite pose.
  virtual bool calcOdometry();
  virtual void setCurrentToOld();
  virtual void outputData();

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Odometry>& declaration();

 private:
  RTC::TimedDoubleSeq m_wheelAngle;
  Kesh::TimedPose2D m_localizedPosition;
  Kesh::TimedPose2D m_odometryPosition;
  RTC::InPort<RTC::TimedDoubleSeq> CurrentWheelAngle;
  RTC::InPort<Kesh::TimedPose2D> LocalizedPosition;
  RTC::OutPort<Kesh::TimedPose2D> OdometryPosition;

  // Bound parameters.
  int leftWheelID = 0;
  int rightWheelID = 0;
  double radiusOfLeftWheel = 0;
  double radiusOfRightWheel = 0;
  double lengthOfAxle = 0;
  double radiusOfBodyArea = 0;

  // Working copies, taken at activation.
  int m_leftIndex = 0;
  int m_rightIndex = 0;
  odometry::WheelGeometry m_geometry;

  // Indexed by wheel index.
  double m_angle[2] = {0, 0};
  double m_angleOld[2] = {0, 0};
  double m_rate[2] = {0, 0};

  double m_vL = 0;
  double m_vR = 0;
  double m_v = 0;
  double m_vOld = 0;
  double m_omega = 0;

  odometry::Pose m_pose;
  odometry::Pose m_poseOld;

  double m_t = 0;
  double m_tOld = 0;
  double m_dt = 0;
  RTC::Time m_stamp{};

  double arcThreshold = 0;
  double maxTurningRadius = 0;
  bool poseInitialized = false;
  bool firstWheelSample = false;
  // One warning per run of unusable wheel samples, not one per cycle.
  bool m_unusableReported = false;
  // One warning per run of steps over a gap.
  bool m_gapReported = false;
};

extern "C" {
void OdometryInit(RTC::Manager* manager);
}
