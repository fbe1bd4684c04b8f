#include "Wendral.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "PathSegment.h"

const RTC::Declaration<Wendral>& Wendral::declaration() {
  static const RTC::Declaration<Wendral> d{
      {{"implementation_id", "Wendral"},
       {"type_name", "Wendral"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Wendral::m_positionIn>("the robot pose"),
       RTC::port<&Wendral::m_target_pathIn>("segments to follow, every one counts"),
       RTC::port<&Wendral::m_velocityOut>("the velocity command")},
      {RTC::param<&Wendral::max_v>("max_v", "0.4", "speed limit [m/s]"),
       RTC::param<&Wendral::max_w>("max_w", "1.57", "turn rate limit [rad/s]"),
       RTC::param<&Wendral::max_acc_v>("max_acc_v", "0.1", "speed change limit per cycle"),
       RTC::param<&Wendral::max_acc_w>("max_acc_w", "0.5", "turn rate change limit per cycle"),
       RTC::param<&Wendral::line_C1>("line_C1", "0.01", "line-following gain C1"),
       RTC::param<&Wendral::line_K1>("line_K1", "800", "line-following gain K1"),
       RTC::param<&Wendral::line_K2>("line_K2", "300", "line-following gain K2"),
       RTC::param<&Wendral::line_K3>("line_K3", "400", "line-following gain K3"),
       RTC::param<&Wendral::line_Dist>("line_Dist", "0.05", "bound of the lateral error the law acts on [m]"),
       RTC::param<&Wendral::control_cycle>("control_cycle", "0.001", "control period [s]")}};
  return d;
}

Wendral::Wendral(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_position(),
      m_target_path(),
      m_velocity(),
      m_positionIn("position", m_position),
      m_target_pathIn("target_path", m_target_path, RTC::InPortKind::Stream),
      m_velocityOut("velocity", m_velocity) {
  declaration().registerPorts(*this);
  initWendral();
}

RTC::ReturnCode_t Wendral::onInitialize() {
  declaration().bindParameters(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Wendral::onActivated(RTC::UniqueId) {
  m_segment.type = PATH_STOP;
  return RTC::RTC_OK;
}

void Wendral::takeSegment() {
  if (m_target_pathIn.isEmpty() || !m_target_pathIn.read()) return;
  const RTC::Path& p = m_target_path;
  m_segment.type = p.type;
  m_segment.x = p.x;
  m_segment.y = p.y;
  m_segment.theta = p.theta;
  m_segment.v = p.v;
  m_segment.w = p.w;
  m_segment.r = p.r;
  std::printf("%d %f %f %f %f %f\n", m_segment.type, p.x, p.y, p.theta, p.v, p.w);
  const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.theta) && std::isfinite(p.v) &&
                      std::isfinite(p.w) && std::isfinite(p.r);
  if (!finite) {
    // Nothing sound can be followed from it: stop rather than keep going.
    m_log.warn("segment with a non-finite value taken as a stop");
    m_segment.type = PATH_STOP;
  }
}

void Wendral::takePose() {
  while (!m_positionIn.isEmpty()) {
    if (!m_positionIn.read()) break;
    const RTC::Pose2D& p = m_position.data;
    if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.heading)) {
      if (!m_poseFaultLogged) m_log.warn("pose with a non-finite value ignored");
      m_poseFaultLogged = true;
      continue;
    }
    m_poseFaultLogged = false;
    m_poseArrival = m_positionIn.lastReadArrival().value_or(m_poseArrival);
    m_x = p.position.x;
    m_y = p.position.y;
    m_heading = p.heading;
    m_poseReceived = true;
  }
}

RTC::ReturnCode_t Wendral::onExecute(RTC::UniqueId) {
  takeSegment();
  takePose();
  if (m_poseReceived)
    m_poseAge = std::chrono::duration<double>(RTC::InPort<Kesh::TimedPose2D>::Clock::now() - m_poseArrival).count();
  path_following(m_x, m_y, m_heading);
  m_velocity.data.vx = commanded_v;
  m_velocity.data.vy = 0;
  m_velocity.data.va = commanded_w;
  m_velocityOut.write();
  std::printf("vx = %lf\nvy = %lf\nva = %lf\n", m_velocity.data.vx, m_velocity.data.vy, m_velocity.data.va);
  return RTC::RTC_OK;
}

extern "C" {
void WendralInit(RTC::Manager* manager) {
  manager->registerFactory(Wendral::declaration().profile(), RTC::Create<Wendral>, RTC::Delete<Wendral>);
}
}
