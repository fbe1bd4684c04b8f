/*
 * Each cycle takes the newest velocity command and obstacle list, lets the front check and the
 * mode machine judge what stands ahead, publishes the mode, and copies both samples to one pair of
 * outputs. The obstacle list sets the pace: without a new one a cycle does nothing, while a
 * missing new command means that the last one is sent again. Samples, mode and timer live in
 * members and carry over between cycles.
 */
#include "Sorvik.h"

#include <cstdio>

#include "forwarding.h"
#include "front_check.h"

static const char* const Sorvik_spec[] = {
    "implementation_id",            "Sorvik",
    "type_name",                    "Sorvik",
    "description",                  "compornent",
    "version",                      "1.0",
    "vendor",                       "MyName",
    "category",                     "example",
    "activity_type",                "DataFlowComponent",
    "max_instance",                 "10",
    "language",                     "C++",
    "lang_type",                    "compile",
    "conf.default.body_radius",     "0.2",
    "conf.default.speed_weight",    "0.3",
    "conf.default.turn_weight",     "0.3",
    "conf.default.length_weight",   "0.3",
    "conf.default.interval_length", "0.1",
    "conf.default.space",           "0.15",
    "conf.default.acceleration",    "1.0",
    "conf.default.pthre_1",         "400.0",
    "conf.default.pthre_2",         "550.0",
    "conf.default.waittime",        "1.0",
    ""};

// Each port is tied to the sample member named beside it: read() fills that member and write()
// sends it, which onExecute relies on.
Sorvik::Sorvik(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in_vel(),
      m_in_velIn("in_vel", m_in_vel),
      m_obstacles(),
      m_obstaclesIn("obstacles", m_obstacles),
      m_out_vel_stp(),
      m_out_vel_stpOut("out_vel_stp", m_out_vel_stp),
      m_out_vel_avd(),
      m_out_vel_avdOut("out_vel_avd", m_out_vel_avd),
      m_obstacles_stp(),
      m_obstacles_stpOut("obstacles_stp", m_obstacles_stp),
      m_obstacles_avd(),
      m_obstacles_avdOut("obstacles_avd", m_obstacles_avd),
      m_state(),
      m_stateOut("state", m_state) {
  registerInPort("in_vel", m_in_velIn);
  registerInPort("obstacles", m_obstaclesIn);
  // The component test expects the outputs in this order of registration.
  registerOutPort("out_vel_stp", m_out_vel_stpOut);
  registerOutPort("out_vel_avd", m_out_vel_avdOut);
  registerOutPort("obstacles_stp", m_obstacles_stpOut);
  registerOutPort("obstacles_avd", m_obstacles_avdOut);
  registerOutPort("state", m_stateOut);
}

RTC::ReturnCode_t Sorvik::onInitialize() {
  bindParameter("body_radius", body_radius, "0.2");
  bindParameter("speed_weight", speed_weight, "0.3");
  bindParameter("turn_weight", turn_weight, "0.3");
  bindParameter("length_weight", length_weight, "0.3");
  bindParameter("interval_length", interval_length, "0.1");
  bindParameter("space", space, "0.15");
  bindParameter("acceleration", acceleration, "1.0");
  bindParameter("point_thread_1", point_thread_1, "400.0");
  bindParameter("point_thread_2", point_thread_2, "550.0");
  // In seconds, and passed to the mode step anew each time, so a changed value also applies to a
  // wait already running.
  bindParameter("waittime", waittime, "1.0");
  // The obstacle avoider's banner, shared on purpose.
  std::printf("Kestrune Component ver.0.1\nInitialized\n\n");
  std::fflush(stdout);
  // The mode is reset here and not on activation, so a component that is deactivated and activated
  // again resumes its phase with the timer still running.
  m_monitor = sorvik::MonitorState();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Sorvik::onExecute(RTC::UniqueId) {
  if (m_obstaclesIn.isEmpty()) return RTC::RTC_OK;
  while (!m_in_velIn.isEmpty()) m_in_velIn.read();
  while (!m_obstaclesIn.isEmpty()) m_obstaclesIn.read();

  // An empty list leaves the mode as it is instead of counting as a clear front: mode 2 stays 2
  // and does not become 6. The running wait goes on meanwhile.
  if (m_obstacles.obstacles.length() > 0) {
    checkFront(m_obstacles, frontHits);
    const char* message = sorvik::step_mode(m_monitor, frontHits[1] == 1, waittime, m_clock);
    if (message != nullptr) {
      std::fputs(message, stdout);
      std::fflush(stdout);
    }
  }

  // Taken after the step, so the published mode and the pair chosen below agree within the cycle.
  m_state.id = m_monitor.monitorMode;
  m_stateOut.write();

  // The pair not chosen gets no sample at all in this cycle, not a stop command.
  if (sorvik::uses_avoid_pair(m_monitor.monitorMode)) {
    sorvik::forward_velocity(m_in_vel, m_out_vel_avd);
    m_out_vel_avdOut.write();
    sorvik::forward_obstacles(m_obstacles, m_obstacles_avd);
    m_obstacles_avdOut.write();
  } else {
    sorvik::forward_velocity(m_in_vel, m_out_vel_stp);
    m_out_vel_stpOut.write();
    sorvik::forward_obstacles(m_obstacles, m_obstacles_stp);
    m_obstacles_stpOut.write();
  }
  return RTC::RTC_OK;
}

extern "C" {
void SorvikInit(RTC::Manager* manager) {
  Skeln::Properties profile(Sorvik_spec);
  manager->registerFactory(profile, RTC::Create<Sorvik>, RTC::Delete<Sorvik>);
}
}
