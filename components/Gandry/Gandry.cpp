/*
 * Publishes a configured goal pose each time the component is activated. The constructor registers
 * the output port, onInitialize ties the three members to configuration values, and onActivated
 * copies them into the message and writes it.
 */
#include "Gandry.h"

// Keys and values alternate, so entries are added in pairs. The conf.default values match the
// defaults passed to bindParameter.
static const char* const gandry_spec[] = {
    "implementation_id", "Gandry",
    "type_name",         "Gandry",
    "description",       "compornent",
    "version",           "1.0",
    "vendor",            "MyName",
    "category",          "example",
    "activity_type",     "SPORADIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    "conf.default.01_x", "3.4",
    "conf.default.02_y", "7.7",
    "conf.default.03_th", "-1.57",
    ""};

Gandry::Gandry(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_position(), m_positionOut("position", m_position) {
  registerOutPort("position", m_positionOut);
}

RTC::ReturnCode_t Gandry::onInitialize() {
  bindParameter("01_x", m_x, "3.4");
  bindParameter("02_y", m_y, "7.7");
  bindParameter("03_th", m_th, "-1.57");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Gandry::onActivated(RTC::UniqueId) {
  m_position.data.position.x = m_x;
  m_position.data.position.y = m_y;
  m_position.data.heading = m_th;
  // Only the logging depends on the level; the write below happens regardless.
  if (m_log.isAdmitted(RTC::Logger::INFO)) {
    m_log.info("input goal position");
    m_log.info("%lf %lf %lf", m_x, m_y, m_th);
  }
  m_positionOut.write();
  return RTC::RTC_OK;
}

// Nothing is sent while running, so a changed goal goes out at the next activation.
RTC::ReturnCode_t Gandry::onExecute(RTC::UniqueId) { return RTC::RTC_OK; }

extern "C" {
void GandryInit(RTC::Manager* manager) {
  Skeln::Properties profile(gandry_spec);
  manager->registerFactory(profile, RTC::Create<Gandry>, RTC::Delete<Gandry>);
}
}
