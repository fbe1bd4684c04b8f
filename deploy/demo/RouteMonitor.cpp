/*
 * Follows a drive through three input ports and decides when it has ended. Activation starts the
 * clock and opens the trail file; each cycle then drains routes, poses and states in that order,
 * so a state change is judged against the newest route and pose. Progress text goes through one
 * static function, and the result collects in a static outcome that the main program reads once
 * the manager has returned. Reaching the goal, a stop after a refused plan and the time limit all
 * end in the same closing step, which also shuts the manager down.
 */
#include "RouteMonitor.h"

#include <cmath>

namespace {
const char* const profile[] = {"implementation_id",
                               "RouteMonitor",
                               "type_name",
                               "RouteMonitor",
                               "max_instance",
                               "1",
                               "conf.default.time_limit",
                               "180",
                               "conf.default.trail_file",
                               "trail",
                               ""};
}  // namespace

RTC::OutputBuffer* RouteMonitor::out = nullptr;
RouteMonitor::Outcome RouteMonitor::outcome;

void RouteMonitor::say(const std::string& text) {
  if (out) {
    out->push(text);
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

RouteMonitor::RouteMonitor(RTC::Manager* manager)
    : DataFlowComponentBase(manager),
      m_routeIn("route", m_route, RTC::InPortKind::Stream),
      // Every state counts: the monitor follows the transitions.
      m_stateIn("state", m_state, RTC::InPortKind::Stream),
      m_poseIn("pose", m_pose) {
  registerInPort("route", m_routeIn);
  registerInPort("state", m_stateIn);
  registerInPort("pose", m_poseIn);
}

RTC::ReturnCode_t RouteMonitor::onInitialize() {
  bindParameter("time_limit", m_timeLimit, "180");
  bindParameter("trail_file", m_trailFile, "trail");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RouteMonitor::onActivated(RTC::UniqueId) {
  m_start = std::chrono::steady_clock::now();
  // Truncates an earlier trail. If the open fails the pointer is null and the drive is still
  // watched, just without a trail.
  m_trail = std::fopen(m_trailFile.c_str(), "w");
  return RTC::RTC_OK;
}

void RouteMonitor::finish(bool reached) {
  // The first call wins, so a later one can neither overwrite the result nor shut down again.
  if (outcome.finished) return;
  outcome.finished = true;
  outcome.reached = reached;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  // The last pose read; the main program measures the distance to the goal from it.
  outcome.pose = m_pose;
  if (m_trail) std::fclose(m_trail);
  m_trail = nullptr;
  m_manager->shutdown();
}

RTC::ReturnCode_t RouteMonitor::onExecute(RTC::UniqueId) {
  if (outcome.finished) return RTC::RTC_OK;
  while (m_routeIn.read()) {
    CORBA::ULong n = m_route.pose.length();
    outcome.haveRoute = n > 0;
    // An empty route clears only haveRoute; goal, waypoint count and refusal flag keep their
    // values.
    if (n == 0) continue;
    // A planned route holds at least the goal node and the exact goal; a
    // route of one pose is the planner's stop route for a goal it could
    // not plan. The drive then ends once the navigator has stopped.
    outcome.planRefused = n == 1;
    if (outcome.planRefused) {
      say(Skeln::sprintf("The planner could not plan to the goal: the robot is told to stop at (%.2f, %.2f)\n",
                         m_route.pose[0].position.x, m_route.pose[0].position.y));
      m_waypoint = 0;
      m_started = true;
      continue;
    }
    outcome.goal = m_route.pose[n - 1];
    // n is at least 2 here, so the unsigned n - 2 cannot wrap. With 7 poses the goal is index 6
    // and its node index 5.
    outcome.goalNode = m_route.pose[n - 2];
    say(Skeln::sprintf("Route planned: %u poses (the last is the exact goal)\n", static_cast<unsigned>(n)));
    for (CORBA::ULong i = 0; i < n; ++i)
      say(Skeln::sprintf("  %u: (%.2f, %.2f) heading %.3f\n", static_cast<unsigned>(i), m_route.pose[i].position.x,
                         m_route.pose[i].position.y, m_route.pose[i].heading));
    m_waypoint = 0;
    m_started = true;
  }
  while (m_poseIn.read()) {
    const double x = m_pose.data.position.x, y = m_pose.data.position.y;
    // The first pose only sets the reference point. After that, going from (0, 0) to (3, 4) adds
    // 5.
    if (m_havePose) outcome.driven += std::hypot(x - m_lastX, y - m_lastY);
    m_lastX = x;
    m_lastY = y;
    m_havePose = true;
    if (m_trail) std::fprintf(m_trail, "%f %f\n", x, y);
  }
  while (m_stateIn.read()) {
    int state = m_state.data;
    if (m_started && state != m_lastState) {
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
      // Counts one waypoint per change from 6 to 1; a repeated state never gets this far.
      if (m_lastState == 6 && state == 1) {
        ++m_waypoint;
        say(Skeln::sprintf("Waypoint %d reached at (%.2f, %.2f) after %.1f s\n", m_waypoint, m_pose.data.position.x,
                           m_pose.data.position.y, t));
      } else if (outcome.planRefused && state == 0) {
        say(Skeln::sprintf("Stopped after %.1f s\n", t));
        m_lastState = state;
        finish(false);
        return RTC::RTC_OK;
      } else if (m_lastState == 3 && state == 0) {
        say(Skeln::sprintf("Goal heading reached after %.1f s\n", t));
        m_lastState = state;
        finish(true);
        return RTC::RTC_OK;
      }
    }
    // Also runs before a route has come, so the first comparison afterwards is with the latest
    // state.
    m_lastState = state;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  // Measured from activation, not from the route's arrival, so a drive that never gets a route
  // ends too.
  if (elapsed > m_timeLimit) {
    say(Skeln::sprintf("The goal was not reached within %.0f s.\n", m_timeLimit));
    finish(false);
  }
  return RTC::RTC_OK;
}

extern "C" void RouteMonitorInit(RTC::Manager* manager) {
  manager->registerFactory(Skeln::Properties(profile), RTC::Create<RouteMonitor>, RTC::Delete<RouteMonitor>);
}
