/*
 * Turns a planned route into the message's four parallel sequences, and builds the goal and stop
 * elements. Each public function sets the lengths first and then fills elements by index.
 */
#include "route_message.h"

#include <cmath>

#include "trace_buffer.h"

namespace {
// The index must lie below the length already set by set_length().
void set_element(Kesh::TimedPath2DSeq& m, CORBA::ULong i, double x, double y, double heading, double vx) {
  m.id[i] = static_cast<CORBA::Long>(i);
  m.pose[i].position.x = x;
  m.pose[i].position.y = y;
  m.pose[i].heading = heading;
  m.velocity[i].vx = vx;
  m.velocity[i].vy = 0;
  m.velocity[i].va = 0;
  m.error[i] = 0;
}

void set_length(Kesh::TimedPath2DSeq& m, CORBA::ULong n) {
  m.id.length(n);
  m.pose.length(n);
  m.velocity.length(n);
  m.error.length(n);
}
}  // namespace

void path2pathseq(const TD_path* route, Kesh::TimedPath2DSeq& message) {
  CORBA::ULong n = 0;
  for (const TD_node* node = route ? route->first : nullptr; node != nullptr; node = node->next) ++n;
  set_length(message, n);
  TraceBuffer trace;
  // The list runs from the goal back to the start.
  CORBA::ULong i = n;
  for (const TD_node* node = route ? route->first : nullptr; node != nullptr; node = node->next) {
    // Filled from the back: of 3 nodes, the goal comes first in the list and gets index 2, the
    // start gets 0.
    --i;
    if (node->next != nullptr) {
      trace.print("%d\n", static_cast<int>(i + 1));
      const TD_node* before = node->next;
      // The next node in the list is the previous one on the way, so a leg from (0, 0) to (1, 1)
      // gives atan2(1, 1), about 0.785.
      set_element(message, i, node->x, node->y, std::atan2(node->y - before->y, node->x - before->x), 1.0);
    } else {
      set_element(message, i, node->x, node->y, 0.0, 1.0);
    }
  }
}

void append_goal_pose(Kesh::TimedPath2DSeq& message, const RTC::Pose2D& goal) {
  CORBA::ULong n = message.pose.length();
  // Growing a CORBA sequence keeps the elements already in it.
  set_length(message, n + 1);
  set_element(message, n, goal.position.x, goal.position.y, goal.heading, 0.0);
}

void make_stop_route(Kesh::TimedPath2DSeq& message, const RTC::Pose2D& robot) {
  set_length(message, 1);
  set_element(message, 0, robot.position.x, robot.position.y, robot.heading, 0.0);
}
