// Velocity input switch: forwards each new automatic velocity command to
// the motor side, logging and printing it as it passes.
#pragma once

#include <sys/time.h>

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Hollvin : public RTC::DataFlowComponentBase {
 public:
  explicit Hollvin(RTC::Manager* manager);
  ~Hollvin() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Hollvin>& declaration();

 private:
  // The joystick input is offered to connections but never read.
  Kesh::TimedVelocity2D m_velJoy;
  RTC::InPort<Kesh::TimedVelocity2D> m_velJoyIn;
  Kesh::TimedVelocity2D m_velAuto;
  RTC::InPort<Kesh::TimedVelocity2D> m_velAutoIn;
  Kesh::TimedVelocity2D m_velOut;
  RTC::OutPort<Kesh::TimedVelocity2D> m_velOutOut;
  // Host clock at the last automatic sample read.
  struct timeval m_autoTime;
};

extern "C" {
void HollvinInit(RTC::Manager* manager);
}
