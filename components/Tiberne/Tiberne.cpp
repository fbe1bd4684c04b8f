#include "Tiberne.h"

#include <cstdio>

#include "heading.h"

const RTC::Declaration<Tiberne>& Tiberne::declaration() {
  static const RTC::Declaration<Tiberne> d{
      {{"implementation_id", "Tiberne"},
       {"type_name", "Tiberne"},
       {"description", "${rtcParam.description}"},
       {"version", "1.0.0"},
       {"vendor", "Tolvane"},
       {"category", "example"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "1"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Tiberne::dp_odmIn>("the odometry pose"),
       RTC::port<&Tiberne::dp_ceilIn>("a ceiling-camera pose (not read)"),
       RTC::port<&Tiberne::dp_out0>("the published pose")},
      {RTC::param<&Tiberne::startX>("startX", "3.29", "start x [m]").listedWithDefault("3.24"),
       RTC::param<&Tiberne::startY>("startY", "7.70", "start y [m]").listedWithDefault("7.81"),
       RTC::param<&Tiberne::startTheta>("startTheta", "-1.571", "start heading [rad]").listedWithDefault("-1.57")}};
  return d;
}

Tiberne::Tiberne(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_odmPose(),
      m_ceilPose(),
      m_outPose(),
      dp_odmIn("dp_odmIn", m_odmPose),
      dp_ceilIn("dp_ceilIn", m_ceilPose),
      dp_out0("dp_out0", m_outPose) {}

RTC::ReturnCode_t Tiberne::onInitialize() {
  // These binding defaults differ from the profile's conf.default set;
  // the active set's values replace them once onInitialize returns.
  declaration().bindParameters(*this);
  m_executions = 0;
  declaration().registerPorts(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Tiberne::onActivated(RTC::UniqueId) {
  // The start heading goes out as configured, unwrapped.
  m_x = startX;
  m_y = startY;
  m_heading = startTheta;
  m_outPose.data.position.x = m_x;
  m_outPose.data.position.y = m_y;
  m_outPose.data.heading = m_heading;
  m_executions = 0;
  dp_out0.write();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Tiberne::onExecute(RTC::UniqueId) {
  // Start phase: odometry takes the start pose as its first reference;
  // odometry poses arriving meanwhile wait in the port.
  if (m_executions < startPhaseCycles) {
    dp_out0.write();
    ++m_executions;
    return RTC::RTC_OK;
  }
  if (!dp_odmIn.isNew()) return RTC::RTC_OK;

  int read = 0;
  while (!dp_odmIn.isEmpty()) {
    if (!dp_odmIn.read()) break;
    read = 1;
  }
  m_x = m_odmPose.data.position.x;
  m_y = m_odmPose.data.position.y;
  m_heading = tiberne::wrap_heading_once(m_odmPose.data.heading);
  m_outPose.data.position.x = m_x;
  m_outPose.data.position.y = m_y;
  m_outPose.data.heading = m_heading;
  dp_out0.write();
  std::printf("%d : X=%f Y=%f Th=%f\n", read, m_x, m_y, m_heading);
  return RTC::RTC_OK;
}

extern "C" {
void TiberneInit(RTC::Manager* manager) {
  manager->registerFactory(Tiberne::declaration().profile(), RTC::Create<Tiberne>, RTC::Delete<Tiberne>);
}
}
