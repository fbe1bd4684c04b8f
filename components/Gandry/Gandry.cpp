/*
 * Copies three configured numbers into a pose sample and writes it to the port in the activation
 * callback; the execute callback does nothing. One static declaration feeds the rest: the
 * constructor registers its ports, onInitialize binds its parameters to the members, and
 * GandryInit hands its profile to the manager.
 */
#include "Gandry.h"

const RTC::Declaration<Gandry>& Gandry::declaration() {
  static const RTC::Declaration<Gandry> d{
      {{"implementation_id", "Gandry"},
       {"type_name", "Gandry"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "SPORADIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Gandry::m_positionOut>("the goal pose")},
      {RTC::param<&Gandry::m_x>("01_x", "3.4", "goal x [m]"), RTC::param<&Gandry::m_y>("02_y", "7.7", "goal y [m]"),
       RTC::param<&Gandry::m_th>("03_th", "-1.57", "goal heading [rad]")}};
  return d;
}

Gandry::Gandry(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_position(), m_positionOut("position", m_position) {
  declaration().registerPorts(*this);
}

RTC::ReturnCode_t Gandry::onInitialize() {
  declaration().bindParameters(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Gandry::onActivated(RTC::UniqueId) {
  // The parameters are read here and nowhere else, so a value changed while the component is
  // active goes out at the next activation at the earliest.
  m_position.data.position.x = m_x;
  m_position.data.position.y = m_y;
  m_position.data.heading = m_th;
  if (m_log.isAdmitted(RTC::Logger::INFO)) {
    m_log.info("input goal position");
    m_log.info("%lf %lf %lf", m_x, m_y, m_th);
  }
  m_positionOut.write();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Gandry::onExecute(RTC::UniqueId) { return RTC::RTC_OK; }

extern "C" {
void GandryInit(RTC::Manager* manager) {
  manager->registerFactory(Gandry::declaration().profile(), RTC::Create<Gandry>, RTC::Delete<Gandry>);
}
}
