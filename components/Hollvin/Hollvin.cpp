/*
 * Each execute cycle looks for a new automatic velocity sample and, if there is one, takes the
 * host time, logs and prints the command, and writes its speeds to the output port. The ports are
 * registered in onInitialize, from the same static declaration whose profile HollvinInit gives to
 * the manager.
 */
#include "Hollvin.h"

#include <unistd.h>

#include <iostream>

#include "velocity_trace.h"

const RTC::Declaration<Hollvin>& Hollvin::declaration() {
  static const RTC::Declaration<Hollvin> d{
      {{"implementation_id", "Hollvin"},
       {"type_name", "Hollvin"},
       {"description", "Hollvin component"},
       {"version", "1.0"},
       {"vendor", "Tolvane"},
       {"category", "example"},
       {"activity_type", "SPORADIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Hollvin::m_velJoyIn>("command from the joystick, which wins while it comes"),
       RTC::port<&Hollvin::m_velAutoIn>("command from the path follower"),
       RTC::port<&Hollvin::m_velOutOut>("the chosen command")},
      {}};
  return d;
}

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
  declaration().registerPorts(*this);
  m_autoTime.tv_sec = 0;
  m_autoTime.tv_usec = 0;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Hollvin::onExecute(RTC::UniqueId) {
  // One automatic sample per cycle; a backlog drains over the next cycles.
  if (m_velAutoIn.isNew()) {
    m_velAutoIn.read();
    gettimeofday(&m_autoTime, nullptr);
    const long sec = static_cast<long>(m_autoTime.tv_sec);
    const long usec = static_cast<long>(m_autoTime.tv_usec);
    if (RTC::Logger::isAdmitted(RTC::Logger::INFO))
      m_log.info("%s", hollvin::log_text(m_velAuto.data, sec, usec).c_str());
    std::cout << hollvin::console_line(m_velAuto.data, sec, usec) << std::endl;
    // Only the three speeds are copied. Time stamp, id and error list of the input stay behind, so
    // a sample stamped 42 s leaves with the tm of m_velOut, which is not set here.
    m_velOut.data.vx = m_velAuto.data.vx;
    m_velOut.data.vy = m_velAuto.data.vy;
    m_velOut.data.va = m_velAuto.data.va;
    m_velOutOut.write();
  }
  // Idle cycles pause too, which keeps a fast execution loop from spinning.
  usleep(1000);
  return RTC::RTC_OK;
}

extern "C" {
void HollvinInit(RTC::Manager* manager) {
  manager->registerFactory(Hollvin::declaration().profile(), RTC::Create<Hollvin>, RTC::Delete<Hollvin>);
}
}
