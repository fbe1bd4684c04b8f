#include "Kestrune.h"

#include <cstdio>

#include "grid_user.h"
#include "nearest.h"

const RTC::Declaration<Kestrune>& Kestrune::declaration() {
  static const RTC::Declaration<Kestrune> d{
      {{"implementation_id", "Kestrune"},
       {"type_name", "Kestrune"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Kestrune::m_in_velIn>("the velocity command to filter"),
       RTC::port<&Kestrune::m_obstaclesIn>("obstacle points of the latest scan, robot frame"),
       RTC::port<&Kestrune::m_out_velOut>("the command let through, slowed or replaced")},
      {RTC::param<&Kestrune::body_radius>("body_radius", "0.2", "radius of the robot body [m]"),
       RTC::param<&Kestrune::speed_weight>("speed_weight", "0.3", "weight of speed in a candidate's score"),
       RTC::param<&Kestrune::turn_weight>("turn_weight", "0.3", "weight of turning in a candidate's score"),
       RTC::param<&Kestrune::length_weight>("length_weight", "0.3", "weight of free length (unused)"),
       RTC::param<&Kestrune::interval_length>("interval_length", "0.1", "arc sampling step (unused)"),
       RTC::param<&Kestrune::space>("space", "0.15", "clearance kept beyond the body [m]"),
       RTC::param<&Kestrune::acceleration>("acceleration", "1.0", "braking deceleration [m/s^2]")}};
  return d;
}

Kestrune::Kestrune(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in_vel(),
      m_in_velIn("in_vel", m_in_vel),
      m_obstacles(),
      m_obstaclesIn("obstacles", m_obstacles),
      m_out_vel(),
      m_out_velOut("out_vel", m_out_vel) {
  declaration().registerPorts(*this);
}

Kestrune::~Kestrune() { release_grid(this); }

RTC::ReturnCode_t Kestrune::onInitialize() {
  declaration().bindParameters(*this);
  // The point grid is process-global: a second user would overwrite it.
  if (!claim_grid_for(this, getInstanceName(), m_log)) return RTC::RTC_ERROR;
  std::printf("Kestrune Component ver.0.1\nInitialized\n\n");
  std::fflush(stdout);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Kestrune::onFinalize() {
  release_grid(this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Kestrune::onActivated(RTC::UniqueId) {
  m_toldDropped = false;
  return body_radius_usable(body_radius, m_log) ? RTC::RTC_OK : RTC::RTC_ERROR;
}

RTC::ReturnCode_t Kestrune::onExecute(RTC::UniqueId) {
  // Also a radius set while active: the error state writes nothing, and the
  // motor driver stops the robot.
  if (!body_radius_usable(body_radius, m_log)) return RTC::RTC_ERROR;
  // A cycle answers only a new command together with a new obstacle list.
  // When the scan stops coming nothing is written, and the motor driver,
  // which drops a command that has grown old, stops the robot.
  if (m_obstaclesIn.isEmpty()) return RTC::RTC_OK;
  if (m_in_velIn.isEmpty()) return RTC::RTC_OK;
  while (!m_in_velIn.isEmpty()) m_in_velIn.read();
  while (!m_obstaclesIn.isEmpty()) m_obstaclesIn.read();

  kestrune::AvoiderParams params;
  params.body_radius = body_radius;
  params.speed_weight = speed_weight;
  params.turn_weight = turn_weight;
  params.space = space;
  params.acceleration = acceleration;
  kestrune::CycleResult r = kestrune::avoid_cycle(m_obstacles, m_in_vel.data.vx, m_in_vel.data.va, params, m_last);

  m_out_vel.data.vx = r.out.v;
  m_out_vel.data.vy = 0.0;
  m_out_vel.data.va = r.out.w;
  m_out_velOut.write();
  tell_dropped_points(r.dropped, m_obstacles.obstacles.length(), &m_toldDropped, m_log);
  std::fputs(kestrune::avoid_trace(r).c_str(), stdout);
  std::fflush(stdout);  // traces show at once also through a pipe
  return RTC::RTC_OK;
}

extern "C" {
void KestruneInit(RTC::Manager* manager) {
  manager->registerFactory(Kestrune::declaration().profile(), RTC::Create<Kestrune>, RTC::Delete<Kestrune>);
}
}
