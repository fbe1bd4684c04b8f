// Goal input: publishes the configured goal pose once per activation.
#pragma once

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Gandry : public RTC::DataFlowComponentBase {
 public:
  explicit Gandry(RTC::Manager* manager);
  ~Gandry() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Gandry>& declaration();

 private:
  // Declared before the port because the port's constructor takes it and members are built in
  // declaration order.
  Kesh::TimedPose2D m_position;
  RTC::OutPort<Kesh::TimedPose2D> m_positionOut;
  // These stay zero until onInitialize binds them; onActivated then copies them into the message.
  double m_x = 0;
  double m_y = 0;
  double m_th = 0;
};

extern "C" {
void GandryInit(RTC::Manager* manager);
}
