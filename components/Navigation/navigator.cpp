/*
 * Walks a route as a state machine: select a waypoint, turn if needed, follow the line through it,
 * approach slowly, stop and go on to the next. At the last waypoint it only turns to the final
 * heading and ends. startRoute loads a route, but step does nothing until takeFirstPose has set
 * the index. A call of step makes at most one transition and returns true when m_segment is to be
 * sent.
 */
#include "navigator.h"

#include <utility>

#include "PathSegment.h"
#include "navigation_geometry.h"
#include "rtc/Properties.h"

namespace navigation {

namespace {
const double kTurnNeeded = 0.5235987755982988;  // pi/6: more than this off the leg, turn first
const double kTurned = 0.15707963267948966;     // pi/20: close enough to start the line
const double kFinalHeading = 0.02;              // tolerance of the goal heading [rad]
const double kPassOver = 0.05;                  // a waypoint this close is already reached [m]
const double kApproachSpeed = 0.1;              // speed of the slow approach [m/s]
const double kSpinRate = 1.0;                   // largest yaw rate of a turn in place [rad/s]
}  // namespace

// Replaces any route under way. The index of -1 holds step back until a robot pose is taken.
void Navigator::startRoute(std::vector<Pose> route) {
  m_route = std::move(route);
  m_state = STATE_SELECT;
  m_index = -1;
  m_count = static_cast<int>(m_route.size());
}

void Navigator::takeFirstPose(const Pose& robot) {
  if (m_route.empty()) return;
  // The robot's pose replaces the planned start, so the first waypoint is normally passed over
  // without driving.
  m_route[0] = robot;
  m_index = 0;
}

// Sets just the fields a turn uses; x, y and v keep their old values.
void Navigator::spinTo(double heading) {
  m_segment.type = PATH_SPIN;
  m_segment.theta = heading;
  m_segment.w = kSpinRate;
}

void Navigator::lineThrough(const Pose& waypoint, double speed) {
  m_segment.type = PATH_LINE;
  m_segment.x = waypoint.x;
  m_segment.y = waypoint.y;
  m_segment.theta = waypoint.heading;
  m_segment.v = speed;
}

void Navigator::stop() { m_segment.type = PATH_STOP; }

bool Navigator::step(const Pose& robot, double judgeRadius, double maxVel, std::string* messages) {
  if (m_state == STATE_GOAL || m_index < 0 || m_index >= static_cast<int>(m_route.size())) return false;
  const Pose& p = m_route[m_index];
  switch (m_state) {
    case STATE_SELECT:
      // The last index is caught here, so the line states see earlier waypoints only and raising
      // the index there stays within the route.
      if (m_index == m_count - 1) {
        spinTo(p.heading);
        m_state = STATE_FINAL_TURN;
        return true;
      }
      if (angle_diff(p.heading, robot.heading) > kTurnNeeded) {
        spinTo(p.heading);
        m_state = STATE_TURN;
        *messages += Skeln::sprintf("%d turn\n", m_index);
        return true;
      }
      m_state = STATE_START_LINE;
      *messages += Skeln::sprintf("%d no turn\n", m_index);
      return false;
    case STATE_TURN:
      // Ending at 9 degrees, well below the 30 that start a turn, keeps the two tests from
      // alternating.
      if (angle_diff(p.heading, robot.heading) < kTurned) {
        m_state = STATE_START_LINE;
        *messages += Skeln::sprintf("%d turned\n", m_index);
      }
      return false;
    case STATE_FINAL_TURN:
      if (angle_diff(p.heading, robot.heading) < kFinalHeading) {
        stop();
        m_state = STATE_GOAL;
        *messages += Skeln::sprintf("%d goal\n", m_index);
        return true;
      }
      return false;
    case STATE_START_LINE:
      if (distance(p.x, p.y, robot.x, robot.y) > kPassOver) {
        lineThrough(p, maxVel);
        m_state = STATE_LINE_FOLLOW;
        *messages += Skeln::sprintf("%d line follow\n", m_index);
      } else {
        stop();
        m_state = STATE_SELECT;
        ++m_index;
      }
      return true;
    case STATE_LINE_FOLLOW:
      // With a radius of 0.1, a robot 0.12 m before the waypoint gives -0.12 and drives on; at
      // 0.08 m the slow approach begins.
      if (over_line(robot.x, robot.y, p.x, p.y, p.heading) > -judgeRadius) {
        lineThrough(p, kApproachSpeed);
        m_state = STATE_STOPPING;
        *messages += Skeln::sprintf("%d stopping\n", m_index);
        return true;
      }
      return false;
    case STATE_STOPPING:
      // Measured along the heading alone, so a sideways offset does not delay the stop.
      if (over_line(robot.x, robot.y, p.x, p.y, p.heading) > 0) {
        stop();
        m_state = STATE_SELECT;
        // Raised before the message, so leaving waypoint 2 prints "3 stop".
        ++m_index;
        *messages += Skeln::sprintf("%d stop\n", m_index);
        return true;
      }
      *messages += Skeln::sprintf("%d reach %f\n", m_index, distance(p.x, p.y, robot.x, robot.y));
      return false;
    default: return false;
  }
}

}  // namespace navigation
