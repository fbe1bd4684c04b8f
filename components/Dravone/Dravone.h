// Motor driver: drives the two wheel motors through the serial motor
// controller, limits the wheel accelerations, publishes the wheel angles and
// offers the stop/go service on two service ports.
#pragma once

#include <cstdint>
#include <string>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "encoder_unwrap.h"
#include "pendrake_servant.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"
#include "svm.h"
#include "target_timeout.h"
#include "wheel_conversion.h"

class Dravone : public RTC::DataFlowComponentBase {
 public:
  explicit Dravone(RTC::Manager* manager);
  ~Dravone() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onShutdown(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Runs setserial on the device, then opens the controller on it; true
  // when the controller is open.
  virtual bool OpenDev(std::string devicePath, int baudRate);
  // Sends the configuration, the parameters (left, right) and the mode and
  // reads both motors' records back; on false the controller is closed.
  virtual bool ParameterSet(svm_mode_t mode, svm_param_t* params);
  // The host's wall clock.
  virtual RTC::Time GetTime();

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Dravone>& declaration();

 private:
  void listConfiguration();
  bool failSetup(const char* message);
  void logParamRecord(const char* title, const svm_param_t& record);
  void logConfigRecord(const char* title, const svm_config_t& record);
  void computeVelocityCommand();
  void traceCycle();
  void commandZeroVelocity();
  void takeTarget();
  RTC::ReturnCode_t failCycle(const char* call, int result);

  // Configuration variables.
  std::string m_DeviceFileName;
  int m_gain_P = 0;
  int m_gain_I = 0;
  int m_gain_D = 0;
  int m_gain_VP = 0;
  int m_gain_VI = 0;
  int m_gain_VD = 0;
  double m_Velocity_limit = 0;
  double m_Acceleration_limit = 0;
  double m_WheelTread = 0;
  double m_WheelRadiusLeft = 0;
  double m_WheelRadiusRight = 0;
  double m_GearRatio = 0;
  int m_EncoderCount = 0;
  double m_EncoderConstant_L = 0;
  double m_EncoderConstant_R = 0;

  Kesh::TimedVelocity2D m_targetVelocity;
  RTC::InPort<Kesh::TimedVelocity2D> m_InTargetVelocityIn;
  RTC::TimedDoubleSeq m_wheelAngle;
  RTC::OutPort<RTC::TimedDoubleSeq> m_OutWheelAngleOut;

  // The servants are declared before their ports: the ports, destroyed
  // first, deactivate them before they go.
  PendrakeSVC_impl bumpService;
  PendrakeSVC_impl guiService;
  RTC::CorbaPort m_BumpProvPort;
  RTC::CorbaPort m_MarquelGUIProvPort;

  bool deviceReady = false;
  svm_handle_t controllerHandle = 0;
  bool controllerOpen = false;
  // Starts released: the first cycles follow the targets (zero until a
  // velocity sample arrives).
  bool stopLatched = false;
  double targetSpeed = 0;
  double targetYawRate = 0;
  double wheelSpeed[2] = {0, 0};
  double lastWheelSpeed[2] = {0, 0};
  int32_t encoderPosition[2] = {0, 0};
  int16_t velocityCommand[2] = {0, 0};
  dravone::WheelConversion m_wheel[2];
  dravone::TargetTimeout m_targetTimeout;
  // A run of non-finite targets is reported once.
  bool m_badTargetReported = false;
  dravone::EncoderUnwrap m_encoderTotal[2];
  double controlPeriod = 0.0116;
};

extern "C" {
void DravoneInit(RTC::Manager* manager);
}
