// Dynamics model of the differential-drive robot, a test peer outside the
// system: wheel torques in; wheel angles, range data, placeholder image and
// touch samples and the true body pose out, all in simulated time. One
// onExecute is one simulation step of `dt` seconds: stepped in tests, at
// the periodic context's rate (1 / dt) in real time.
#pragma once

#include <string>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "range_scan.h"
#include "robot_physics.h"
#include "rtc/Component.h"
#include "sim_clock.h"
#include "torque_hold.h"
#include "world.h"

class RobotDynamics : public RTC::DataFlowComponentBase {
 public:
  explicit RobotDynamics(RTC::Manager* manager);
  ~RobotDynamics() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 private:
  // Empty when the parameters make a model; otherwise why not.
  std::string configure();
  void takeTorques();
  void publish();

  RTC::TimedDoubleSeq m_torque;
  RTC::TimedDoubleSeq m_angle;
  RTC::TimedDoubleSeq m_range;
  RTC::TimedLongSeq m_image;
  RTC::TimedOctetSeq m_touch;
  Kesh::TimedPose2D m_truePose;
  RTC::InPort<RTC::TimedDoubleSeq> m_torqueIn;
  RTC::OutPort<RTC::TimedDoubleSeq> m_angleOut;
  RTC::OutPort<RTC::TimedDoubleSeq> m_rangeOut;
  RTC::OutPort<RTC::TimedLongSeq> m_imageOut;
  RTC::OutPort<RTC::TimedOctetSeq> m_touchOut;
  RTC::OutPort<Kesh::TimedPose2D> m_truePoseOut;

  // Bound parameters.
  double m_dt = 0;
  int m_leftWheelID = 0;
  int m_rightWheelID = 0;
  double m_radiusOfLeftWheel = 0;
  double m_radiusOfRightWheel = 0;
  double m_lengthOfAxle = 0;
  double m_wheelInertia = 0;
  double m_wheelDamping = 0;
  double m_torqueTimeout = 0;
  double m_initialX = 0;
  double m_initialY = 0;
  double m_initialHeading = 0;
  std::string m_world;
  sim::ScanGeometry m_scanParams;

  // Taken at activation.
  int m_leftID = 1;
  int m_rightID = 0;
  uint64_t m_stepNs = 0;
  sim::RobotParams m_params;
  sim::ScanGeometry m_scan;
  sim::World m_worldModel;

  sim::RobotState m_state;
  sim::TorqueHold m_hold;
  // Runs on across activations, so stamps only ever increase.
  sim::SimClock m_clock;
};

extern "C" {
void RobotDynamicsInit(RTC::Manager* manager);
}
