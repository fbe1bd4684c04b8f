// Waypoint sequencing: the state machine that walks a route and decides,
// pose by pose, which path segment the follower gets next.
#pragma once

#include <string>
#include <vector>

namespace navigation {

enum State {
  STATE_GOAL = 0,         // idle: goal reached, or no route yet
  STATE_SELECT = 1,       // choose the action for the current waypoint
  STATE_TURN = 2,         // turning in place towards the waypoint's heading
  STATE_FINAL_TURN = 3,   // turning in place to the last pose's heading
  STATE_START_LINE = 4,   // start the line through the waypoint, or pass over it
  STATE_LINE_FOLLOW = 5,  // following the line at full speed
  STATE_STOPPING = 6      // slow approach until the waypoint's line is passed
};

struct Pose {
  double x = 0;
  double y = 0;
  double heading = 0;
};

// The fields of the outgoing path segment that the navigator sets. They
// persist between segments: each transition sets only its own fields, so a
// stop carries the position, heading and speeds of the segment before it.
struct Segment {
  short type = 0;
  double x = 0;
  double y = 0;
  double theta = 0;
  double v = 0;
  double w = 0;
};

class Navigator {
 public:
  // Replaces the current route at once, also in the middle of one (no stop
  // is sent first). The route must hold at least one pose; it waits for the
  // robot's pose to take the place of its first one.
  void startRoute(std::vector<Pose> route);
  bool waitsForFirstPose() const { return m_index == -1; }
  // Puts the robot's pose in place of the route's first pose and starts at
  // that waypoint.
  void takeFirstPose(const Pose& robot);

  // At most one transition for this cycle's robot pose. Returns true when
  // the segment was set and is to be sent; the transition's console line,
  // if any, is appended to `messages`.
  bool step(const Pose& robot, double judgeRadius, double maxVel, std::string* messages);

  int state() const { return m_state; }
  int index() const { return m_index; }
  int count() const { return m_count; }
  const std::vector<Pose>& route() const { return m_route; }
  const Segment& segment() const { return m_segment; }

 private:
  void spinTo(double heading);
  void lineThrough(const Pose& waypoint, double speed);
  void stop();

  int m_state = STATE_GOAL;
  int m_index = 0;
  int m_count = 0;
  std::vector<Pose> m_route;
  Segment m_segment;
};

}  // namespace navigation
