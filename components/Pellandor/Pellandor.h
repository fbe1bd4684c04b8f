// Torque conversion: drives the simulated robot with PD wheel torques from
// the velocity command and the model's wheel angles, and tells it the coarse
// class of motion with a four-character command.
#pragma once

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"
#include "torque_law.h"

class Pellandor : public RTC::DataFlowComponentBase {
 public:
  explicit Pellandor(RTC::Manager* manager);
  ~Pellandor() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Pellandor>& declaration();

 private:
  // False when the angle sample was too short to use: the cycle ends there.
  bool torqueStep();
  void computeTorques(double dt);
  void commandStep();
  void writeCommand(const char* code);

  RTC::TimedDoubleSeq m_model_angle;
  Kesh::TimedVelocity2D m_target_velocity;
  RTC::TimedDoubleSeq m_model_torque;
  RTC::TimedOctetSeq m_robot_command;
  RTC::InPort<RTC::TimedDoubleSeq> m_model_angleIn;
  RTC::InPort<Kesh::TimedVelocity2D> m_target_velocityIn;
  RTC::OutPort<RTC::TimedDoubleSeq> m_model_torqueOut;
  RTC::OutPort<RTC::TimedOctetSeq> m_robot_commandOut;

  // Bound parameters.
  double PGainL = 0;
  double DGainL = 0;
  double PGainR = 0;
  double DGainR = 0;
  int leftWheelID = 0;
  int rightWheelID = 0;
  double radiusOfLeftWheel = 0;
  double radiusOfRightWheel = 0;
  double lengthOfAxle = 0;
  double radiusOfBodyArea = 0;
  double torqueSensitivity = 0;
  double torqueConstant = 0;

  pellandor::BodyGeometry Body;
  // Indexed by wheel ID.
  double q_prev[2] = {0, 0};
  double t_prev = 0;
  double m_t = 0;
  RTC::Time m_angleStamp{};
  bool m_firstSampleTaken = false;
  // One warning per run of samples that are not later than the last one.
  bool m_staleReported = false;
};

extern "C" {
void PellandorInit(RTC::Manager* manager);
}
