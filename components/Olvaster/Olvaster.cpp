/*
 * Sends one velocity command per cycle: onExecute drains the input into m_in, converts that record
 * and writes the result. m_in is not cleared between cycles or on activation, so it doubles as the
 * memory of the last command. One shared declaration supplies the profile for the factory and the
 * ports that each instance registers in onInitialize.
 */
#include "Olvaster.h"

#include "velocity_conversion.h"

const RTC::Declaration<Olvaster>& Olvaster::declaration() {
  static const RTC::Declaration<Olvaster> d{{{"implementation_id", "Olvaster"},
                                             {"type_name", "Olvaster"},
                                             {"description", "Olvaster"},
                                             {"version", "1.0.0"},
                                             {"vendor", "Harvenkel"},
                                             {"category", "Three-WheeledMobileRobot"},
                                             {"activity_type", "PERIODIC"},
                                             {"kind", "DataFlowComponent"},
                                             {"max_instance", "1"},
                                             {"language", "C++"},
                                             {"lang_type", "compile"}},
                                            {RTC::port<&Olvaster::m_inIn>("velocity in the simulator's type"),
                                             RTC::port<&Olvaster::m_outOut>("the same velocity as a 2D body velocity")},
                                            {}};
  return d;
}

// Each port is bound to the data member declared before it. The records are value-initialized, so
// cycles before the first input send zero speeds.
Olvaster::Olvaster(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_in(), m_inIn("in", m_in), m_out(), m_outOut("out", m_out) {}

RTC::ReturnCode_t Olvaster::onInitialize() {
  declaration().registerPorts(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Olvaster::onExecute(RTC::UniqueId) {
  // Newest input wins; without one the last command is sent again.
  while (!m_inIn.isEmpty()) m_inIn.read();
  // Only the data part is assigned, so the stamp of the input does not reach the output.
  m_out.data = olvaster::to_velocity2d(m_in);
  m_outOut.write();
  return RTC::RTC_OK;
}

extern "C" {
void OlvasterInit(RTC::Manager* manager) {
  manager->registerFactory(Olvaster::declaration().profile(), RTC::Create<Olvaster>, RTC::Delete<Olvaster>);
}
}
