// Velocity type conversion: turns the newest (v, w) velocity record into
// the velocity command type, once per cycle.
#pragma once

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Olvaster : public RTC::DataFlowComponentBase {
 public:
  explicit Olvaster(RTC::Manager* manager);
  ~Olvaster() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Olvaster>& declaration();

 private:
  RTC::TimedVelocity m_in;
  RTC::InPort<RTC::TimedVelocity> m_inIn;
  Kesh::TimedVelocity2D m_out;
  RTC::OutPort<Kesh::TimedVelocity2D> m_outOut;
};

extern "C" {
void OlvasterInit(RTC::Manager* manager);
}
