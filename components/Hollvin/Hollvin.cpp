/*
 * Forwards automatic velocity commands to the output port and reports each one with the host's
 * time. In a cycle with a new sample, onExecute reads it, takes the time, logs and prints the
 * texts built by the hollvin helpers, and then writes the output. A cycle without one just sleeps.
 */
#include "Hollvin.h"

#include <unistd.h>

#include <iostream>

#include "velocity_trace.h"

static const char* const hollvin_spec[] = {
    "implementation_id", "Hollvin",
    "type_name",         "Hollvin",
    "description",       "Hollvin component",
    "version",           "1.0",
    "vendor",            "Tolvane",
    "category",          "example",
    "activity_type",     "SPORADIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    ""};

Hollvin::Hollvin(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_velJoy(),
      m_velJoyIn("inVelJoy", m_velJoy),
      m_velAuto(),
      m_velAutoIn("inVelAuto", m_velAuto),
      m_velOut(),
      m_velOutOut("outVel", m_velOut),
      m_autoTime() {}

RTC::ReturnCode_t Hollvin::onInitialize() {
  addInPort("inVelJoy", m_velJoyIn);
  addInPort("inVelAuto", m_velAutoIn);
  addOutPort("outVel", m_velOutOut);
  // Zero until the first automatic sample is read.
  m_autoTime.tv_sec = 0;
  m_autoTime.tv_usec = 0;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Hollvin::onExecute(RTC::UniqueId) {
  // One automatic sample per cycle; a backlog drains over the next cycles.
  if (m_velAutoIn.isNew()) {
    m_velAutoIn.read();
    // The time comes from the host clock, not from the sample's own stamp, and both texts share
    // this one reading.
    gettimeofday(&m_autoTime, nullptr);
    const long sec = static_cast<long>(m_autoTime.tv_sec);
    const long usec = static_cast<long>(m_autoTime.tv_usec);
    // Skips building the log text when INFO is off; printing and forwarding do not depend on it.
    if (RTC::Logger::isAdmitted(RTC::Logger::INFO))
      m_log.info("%s", hollvin::logText(m_velAuto.data, sec, usec).c_str());
    std::cout << hollvin::consoleLine(m_velAuto.data, sec, usec) << std::endl;
    // Just the three velocities are copied, so the input's stamp, id and error are not passed on.
    m_velOut.data.vx = m_velAuto.data.vx;
    m_velOut.data.vy = m_velAuto.data.vy;
    m_velOut.data.va = m_velAuto.data.va;
    m_velOutOut.write();
  }
  // Runs in idle cycles too, so a cycle lasts at least about a millisecond.
  usleep(1000);
  return RTC::RTC_OK;
}

extern "C" {
void HollvinInit(RTC::Manager* manager) {
  Skeln::Properties profile(hollvin_spec);
  manager->registerFactory(profile, RTC::Create<Hollvin>, RTC::Delete<Hollvin>);
}
}
