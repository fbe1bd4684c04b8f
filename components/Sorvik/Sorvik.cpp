/*
 * Passes the latest velocity command and obstacle scan on to one of two pairs of outputs, chosen
 * by a mode that follows what stands in front. Each cycle with a new scan drains the inputs, steps
 * the mode, publishes it and then writes the chosen pair. One shared declaration supplies the
 * profile to the factory, the ports to the constructor and the parameters to onInitialize, so a
 * new port or parameter has to be entered there to be registered or bound.
 */
#include "Sorvik.h"

#include <cstdio>

#include "forwarding.h"
#include "front_check.h"

const RTC::Declaration<Sorvik>& Sorvik::declaration() {
  // Built once, at the first call, and kept for the rest of the program, so the returned reference
  // stays valid for all instances.
  static const RTC::Declaration<Sorvik> d{
      {{"implementation_id", "Sorvik"},
       {"type_name", "Sorvik"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Sorvik::m_in_velIn>("the velocity command"),
       RTC::port<&Sorvik::m_obstaclesIn>("obstacle points of the latest scan"),
       RTC::port<&Sorvik::m_out_vel_stpOut>("the command for the stopping branch"),
       RTC::port<&Sorvik::m_out_vel_avdOut>("the command for the avoiding branch"),
       RTC::port<&Sorvik::m_obstacles_stpOut>("obstacles for the stopping branch"),
       RTC::port<&Sorvik::m_obstacles_avdOut>("obstacles for the avoiding branch"),
       RTC::port<&Sorvik::m_stateOut>("the monitor mode")},
      {RTC::param<&Sorvik::body_radius>("body_radius", "0.2", "radius of the robot body [m] (unused)"),
       RTC::param<&Sorvik::speed_weight>("speed_weight", "0.3", "weight of speed (unused)"),
       RTC::param<&Sorvik::turn_weight>("turn_weight", "0.3", "weight of turning (unused)"),
       RTC::param<&Sorvik::length_weight>("length_weight", "0.3", "weight of free length (unused)"),
       RTC::param<&Sorvik::interval_length>("interval_length", "0.1", "arc sampling step (unused)"),
       RTC::param<&Sorvik::space>("space", "0.15", "clearance beyond the body [m] (unused)"),
       RTC::param<&Sorvik::acceleration>("acceleration", "1.0", "braking deceleration [m/s^2] (unused)"),
       RTC::param<&Sorvik::point_thread_1>("point_thread_1", "400.0", "first point-count threshold (unused)")
           .listedAs("pthre_1"),
       RTC::param<&Sorvik::point_thread_2>("point_thread_2", "550.0", "second point-count threshold (unused)")
           .listedAs("pthre_2"),
       RTC::param<&Sorvik::waittime>("waittime", "1.0", "time blocked in front before avoiding [s]")}};
  return d;
}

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
  // Runs in the body, when all port members have been constructed.
  declaration().registerPorts(*this);
}

RTC::ReturnCode_t Sorvik::onInitialize() {
  declaration().bindParameters(*this);
  // The obstacle avoider's banner, shared on purpose.
  std::printf("Kestrune Component ver.0.1\nInitialized\n\n");
  std::fflush(stdout);
  // Initializing again starts from a fresh monitor, without the mode or wait of an earlier run.
  m_monitor = sorvik::MonitorState();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Sorvik::onExecute(RTC::UniqueId) {
  // The scan sets the pace: without a new one nothing is written and a waiting velocity stays
  // unread. With one, both ports are emptied so that only the newest values count, and if no new
  // velocity came the last one is sent again.
  if (m_obstaclesIn.isEmpty()) return RTC::RTC_OK;
  while (!m_in_velIn.isEmpty()) m_in_velIn.read();
  while (!m_obstaclesIn.isEmpty()) m_obstaclesIn.read();

  // An empty scan does not step the monitor, so the mode stays as it was, but the mode, velocity
  // and empty list are still sent on.
  if (m_obstacles.obstacles.length() > 0) {
    checkFront(m_obstacles, frontHits);
    // Only the middle of the three front results decides whether the way counts as blocked. A null
    // message means there is nothing to say in this cycle.
    const char* message = sorvik::step_mode(m_monitor, frontHits[1] == 1, waittime, m_clock);
    if (message != nullptr) {
      std::fputs(message, stdout);
      std::fflush(stdout);
    }
  }

  // Published after the step, so readers get the same mode that picks the outputs below.
  m_state.id = m_monitor.monitorMode;
  m_stateOut.write();

  // Only the chosen pair is written. The other branch gets no message at all in this cycle, not a
  // zero velocity.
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
// C linkage keeps the symbol name unmangled, so it can be found by its plain name.
void SorvikInit(RTC::Manager* manager) {
  manager->registerFactory(Sorvik::declaration().profile(), RTC::Create<Sorvik>, RTC::Delete<Sorvik>);
}
}
