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

void Navigator::startRoute(std::vector<Pose> route) {
  route_ = std::move(route);
  state_ = STATE_SELECT;
  index_ = -1;
  count_ = static_cast<int>(route_.size());
}

void Navigator::takeFirstPose(const Pose& robot) {
  if (route_.empty()) return;
  route_[0] = robot;
  index_ = 0;
}

void Navigator::spinTo(double heading) {
  segment_.type = PATH_SPIN;
  segment_.theta = heading;
  segment_.w = kSpinRate;
}

void Navigator::lineThrough(const Pose& waypoint, double speed) {
  segment_.type = PATH_LINE;
  segment_.x = waypoint.x;
  segment_.y = waypoint.y;
  segment_.theta = waypoint.heading;
  segment_.v = speed;
}

void Navigator::stop() { segment_.type = PATH_STOP; }

bool Navigator::step(const Pose& robot, double judgeRadius, double maxVel, std::string* messages) {
  if (state_ == STATE_GOAL || index_ < 0 || index_ >= static_cast<int>(route_.size())) return false;
  const Pose& p = route_[index_];
  switch (state_) {
    case STATE_SELECT:
      if (index_ == count_ - 1) {
        spinTo(p.heading);
        state_ = STATE_FINAL_TURN;
        return true;
      }
      if (angle_diff(p.heading, robot.heading) > kTurnNeeded) {
        spinTo(p.heading);
        state_ = STATE_TURN;
        *messages += Skeln::sprintf("%d turn\n", index_);
        return true;
      }
      state_ = STATE_START_LINE;
      *messages += Skeln::sprintf("%d no turn\n", index_);
      return false;
    case STATE_TURN:
      if (angle_diff(p.heading, robot.heading) < kTurned) {
        state_ = STATE_START_LINE;
        *messages += Skeln::sprintf("%d turned\n", index_);
      }
      return false;
    case STATE_FINAL_TURN:
      if (angle_diff(p.heading, robot.heading) < kFinalHeading) {
        stop();
        state_ = STATE_GOAL;
        *messages += Skeln::sprintf("%d goal\n", index_);
        return true;
      }
      return false;
    case STATE_START_LINE:
      if (distance(p.x, p.y, robot.x, robot.y) > kPassOver) {
        lineThrough(p, maxVel);
        state_ = STATE_LINE_FOLLOW;
        *messages += Skeln::sprintf("%d line follow\n", index_);
      } else {
        stop();
        state_ = STATE_SELECT;
        ++index_;
      }
      return true;
    case STATE_LINE_FOLLOW:
      if (over_line(robot.x, robot.y, p.x, p.y, p.heading) > -judgeRadius) {
        lineThrough(p, kApproachSpeed);
        state_ = STATE_STOPPING;
        *messages += Skeln::sprintf("%d stopping\n", index_);
        return true;
      }
      return false;
    case STATE_STOPPING:
      if (over_line(robot.x, robot.y, p.x, p.y, p.heading) > 0) {
        stop();
        state_ = STATE_SELECT;
        ++index_;
        *messages += Skeln::sprintf("%d stop\n", index_);
        return true;
      }
      *messages += Skeln::sprintf("%d reach %f\n", index_, distance(p.x, p.y, robot.x, robot.y));
      return false;
    default:
      return false;
  }
}

}  // namespace navigation
