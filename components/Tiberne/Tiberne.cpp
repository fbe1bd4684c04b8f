/*
 * Publishes a configured start pose for a fixed number of cycles and then relays odometry, at most
 * one pose per execution. onInitialize binds the start values and registers the ports, onActivated
 * loads the start pose into m_outPose and clears the counter, and execute picks its phase from
 * that counter. m_outPose is the variable behind dp_out0, so it has to be filled before write() is
 * called.
 */
#include "Tiberne.h"

#include <cstdio>

#include "rtc/CallbackGuard.h"
#include "heading.h"

static const char* const tiberne_spec[] = {
    "implementation_id", "Tiberne",
    "type_name",         "Tiberne",
    "description",       "${rtcParam.description}",
    "version",           "1.0.0",
    "vendor",            "Tolvane",
    "category",          "example",
    "activity_type",     "PERIODIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "1",
    "language",          "C++",
    "lang_type",         "compile",
    "conf.default.startX", "3.24",
    "conf.default.startY", "7.81",
    "conf.default.startTheta", "-1.57",
    ""};

Tiberne::Tiberne(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_odmPose(),
      m_ceilPose(),
      m_outPose(),
      dp_odmIn("dp_odmIn", m_odmPose),
      dp_ceilIn("dp_ceilIn", m_ceilPose),
      dp_out0("dp_out0", m_outPose) {}

RTC::ReturnCode_t Tiberne::onInitialize() {
  return RTC::guardedCallback(m_log, "onInitialize", [this] {
    // These binding defaults differ from the profile's conf.default set;
    // the active set's values replace them once onInitialize returns.
    bindParameter("startX", startX, "3.29");
    bindParameter("startY", startY, "7.70");
    bindParameter("startTheta", startTheta, "-1.571");
    m_executions = 0;
    addInPort("dp_odmIn", dp_odmIn);
    addInPort("dp_ceilIn", dp_ceilIn);
    addOutPort("dp_out0", dp_out0);
    return RTC::RTC_OK;
  });
}

RTC::ReturnCode_t Tiberne::onActivated(RTC::UniqueId) {
  return RTC::guardedCallback(m_log, "onActivated", [this] {
    // The start heading goes out as configured, unwrapped.
    m_x = startX;
    m_y = startY;
    m_heading = startTheta;
    m_outPose.data.position.x = m_x;
    m_outPose.data.position.y = m_y;
    m_outPose.data.heading = m_heading;
    // Clearing the counter gives a reactivated component a full start phase again.
    m_executions = 0;
    dp_out0.write();
    return RTC::RTC_OK;
  });
}

RTC::ReturnCode_t Tiberne::onExecute(RTC::UniqueId) {
  return RTC::guardedCallback(m_log, "onExecute", [this] { return execute(); });
}

RTC::ReturnCode_t Tiberne::execute() {
  // Start phase: odometry takes the start pose as its first reference;
  // odometry poses arriving meanwhile wait in the port.
  if (m_executions < startPhaseCycles) {
    // m_outPose still holds what onActivated stored, so the same pose goes out again: one write
    // there and 20 here make 21.
    dp_out0.write();
    ++m_executions;
    return RTC::RTC_OK;
  }
  if (!dp_odmIn.isNew()) return RTC::RTC_OK;

  int read = 0;
  // Each read overwrites m_odmPose, so draining the port keeps the newest pose; with two pending,
  // the first is dropped and one write follows.
  while (!dp_odmIn.isEmpty()) {
    if (!dp_odmIn.read()) break;
    read = 1;
  }
  m_x = m_odmPose.data.position.x;
  m_y = m_odmPose.data.position.y;
  m_heading = tiberne::wrapHeadingOnce(m_odmPose.data.heading);
  // Only position and heading are carried over; the stamp and id of the odometry sample stay
  // behind.
  m_outPose.data.position.x = m_x;
  m_outPose.data.position.y = m_y;
  m_outPose.data.heading = m_heading;
  dp_out0.write();
  std::printf("%d : X=%f Y=%f Th=%f\n", read, m_x, m_y, m_heading);
  return RTC::RTC_OK;
}

extern "C" {
void TiberneInit(RTC::Manager* manager) {
  Skeln::Properties profile(tiberne_spec);
  manager->registerFactory(profile, RTC::Create<Tiberne>, RTC::Delete<Tiberne>);
}
}
