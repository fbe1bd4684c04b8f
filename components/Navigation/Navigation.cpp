/*
 * Connects the waypoint sequencing in m_navigator to the component's ports. Each cycle takes in
 * routes first, then poses, and lets the navigator step once if a usable pose came in. A segment
 * goes out only when that step asks for one, while the state number goes out every cycle. takePose
 * keeps the newest usable pose in m_robot, which serves both as the start of a new route and as
 * the input of each step.
 */
#include "Navigation.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Built on the first call and kept for the life of the program; the constructor, onInitialize and
// the factory registration all read this one object.
const RTC::Declaration<Navigation>& Navigation::declaration() {
  static const RTC::Declaration<Navigation> d{
      {{"implementation_id", "Navigation"},
       {"type_name", "Navigation"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Navigation::m_positionIn>("the robot pose"),
       RTC::port<&Navigation::m_min_pathIn>("routes from the planner, every one counts"),
       RTC::port<&Navigation::m_pathOut>("the segment to follow"),
       RTC::port<&Navigation::m_statusOut>("navigation state")},
      {RTC::param<&Navigation::m_judge_radius>("judge_radius", "0.1",
                                               "distance at which a waypoint counts as reached [m]"),
       RTC::param<&Navigation::m_max_vel>("max_vel", "0.4", "speed written into each segment [m/s]")}};
  return d;
}

namespace {
bool finite_pose(const RTC::Pose2D& p) {
  return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.heading);
}
}  // namespace

Navigation::Navigation(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_position(),
      m_min_path(),
      m_path(),
      m_status(),
      m_positionIn("position", m_position),
      m_min_pathIn("min_path", m_min_path, RTC::InPortKind::Stream),
      m_pathOut("path", m_path),
      m_statusOut("status", m_status) {
  declaration().registerPorts(*this);
}

RTC::ReturnCode_t Navigation::onInitialize() {
  // Both parameters are 0 until they are bound here.
  declaration().bindParameters(*this);
  std::printf("Navigation Component ver.0.1\n Initialised\n\n");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Navigation::onActivated(RTC::UniqueId) { return RTC::RTC_OK; }

// Reads all queued routes and keeps the last usable one. A bad route that follows a good one does
// not cancel it, and if none is usable the route in force goes on.
bool Navigation::takeRoute() {
  bool arrived = false;
  std::vector<navigation::Pose> route;
  while (!m_min_pathIn.isEmpty()) {
    // Leaving on a failed read keeps the loop from spinning on a port that still reports data.
    if (!m_min_pathIn.read()) break;
    const CORBA::ULong n = m_min_path.pose.length();
    if (n == 0) {
      m_log.warn("route without poses ignored");
      continue;
    }
    bool finite = true;
    for (CORBA::ULong i = 0; i < n && finite; ++i) finite = finite_pose(m_min_path.pose[i]);
    if (!finite) {
      m_log.warn("route with a non-finite pose ignored");
      continue;
    }
    route.assign(n, navigation::Pose());
    for (CORBA::ULong i = 0; i < n; ++i) {
      route[i].x = m_min_path.pose[i].position.x;
      route[i].y = m_min_path.pose[i].position.y;
      route[i].heading = m_min_path.pose[i].heading;
    }
    arrived = true;
  }
  if (!arrived) return false;
  for (size_t i = 0; i < route.size(); ++i)
    std::printf("%d %f %f %f\n", static_cast<int>(i), route[i].x, route[i].y, route[i].heading);
  // The move gives the poses away, so the route has to be printed before this.
  m_navigator.startRoute(std::move(route));
  return true;
}

// Several queued poses count as one arrival, with the newest usable one in m_robot. An unusable
// pose leaves m_robot as it was.
bool Navigation::takePose() {
  bool arrived = false;
  while (!m_positionIn.isEmpty()) {
    if (!m_positionIn.read()) break;
    if (!finite_pose(m_position.data)) {
      if (!m_poseFaultLogged) m_log.warn("pose with a non-finite value ignored");
      m_poseFaultLogged = true;
      continue;
    }
    // A usable pose arms the warning again for the next run of bad ones.
    m_poseFaultLogged = false;
    m_robot.x = m_position.data.position.x;
    m_robot.y = m_position.data.position.y;
    m_robot.heading = m_position.data.heading;
    m_havePose = true;
    arrived = true;
  }
  return arrived;
}

// Copies all the fields whatever the type, so a stop still carries the numbers of the segment
// before it.
void Navigation::sendSegment() {
  const navigation::Segment& s = m_navigator.segment();
  m_path.type = s.type;
  m_path.x = s.x;
  m_path.y = s.y;
  m_path.theta = s.theta;
  m_path.v = s.v;
  m_path.w = s.w;
  m_pathOut.write();
}

RTC::ReturnCode_t Navigation::onExecute(RTC::UniqueId) {
  takeRoute();

  // A new route starts from the robot's own pose; until one has arrived it
  // waits rather than drive from a pose never received.
  if (m_navigator.waitsForFirstPose()) {
    takePose();
    // m_havePose may stem from an earlier cycle, so a route can start from the last known pose
    // even when no new one came with it.
    if (m_havePose) m_navigator.takeFirstPose(m_robot);
  }

  // Transitions only in cycles with a new pose (so never in the cycle a
  // route arrived in, which has just drained the port).
  if (!m_positionIn.isEmpty() && takePose() && !m_navigator.waitsForFirstPose()) {
    std::string messages;
    // A step can report a change of state without a new segment, so the messages are printed
    // whatever it returns.
    if (m_navigator.step(m_robot, m_judge_radius, m_max_vel, &messages)) sendSegment();
    if (!messages.empty()) std::fputs(messages.c_str(), stdout);
  }

  // Written after the step, so the number is the state reached in this cycle.
  m_status.data = static_cast<CORBA::Short>(m_navigator.state());
  m_statusOut.write();
  return RTC::RTC_OK;
}

extern "C" {
void NavigationInit(RTC::Manager* manager) {
  manager->registerFactory(Navigation::declaration().profile(), RTC::Create<Navigation>, RTC::Delete<Navigation>);
}
}
