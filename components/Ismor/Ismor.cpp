/*
 * Checks velocity commands against obstacle scans. Once both inputs hold data, a cycle reads each
 * down to its last waiting sample, lets detect_cycle decide and limit the speed, writes the result
 * and prints a trace. The component claims the process-wide point grid in onInitialize and
 * releases it in onFinalize and in the destructor. prevVx carries the last output speed from one
 * cycle to the next.
 */
#include "Ismor.h"

#include <cstdio>

#include "detector.h"
#include "grid_user.h"
#include "nearest.h"

const RTC::Declaration<Ismor>& Ismor::declaration() {
  static const RTC::Declaration<Ismor> d{
      {{"implementation_id", "Ismor"},
       {"type_name", "Ismor"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Ismor::m_in_velIn>("the velocity command to check"),
       RTC::port<&Ismor::m_obstaclesIn>("obstacle points of the latest scan, robot frame"),
       RTC::port<&Ismor::m_out_velOut>("the command let through or stopped")},
      {RTC::param<&Ismor::body_radius>("body_radius", "0.2", "radius of the robot body [m]"),
       RTC::param<&Ismor::acceleration>("acceleration", "1.0", "braking deceleration [m/s^2]"),
       RTC::param<&Ismor::space>("space", "0.15", "clearance kept beyond the body [m]"),
       RTC::param<&Ismor::interval_length>("interval_length", "0.1", "arc sampling step (unused)")}};
  return d;
}

Ismor::Ismor(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in_vel(),
      m_in_velIn("in_vel", m_in_vel),
      m_obstacles(),
      m_obstaclesIn("obstacles", m_obstacles),
      m_out_vel(),
      m_out_velOut("out_vel", m_out_vel) {
  declaration().registerPorts(*this);
}

// The claim was made under this pointer, so it must not outlive the object, even where onFinalize
// was not called.
Ismor::~Ismor() { release_grid(this); }

RTC::ReturnCode_t Ismor::onInitialize() {
  declaration().bindParameters(*this);
  // The point grid is process-global: a second user would overwrite it.
  if (!claim_grid_for(this, getInstanceName(), m_log)) return RTC::RTC_ERROR;
  std::printf("Ismor Component ver.0.1\nInitialized\n\n");
  std::fflush(stdout);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Ismor::onFinalize() {
  release_grid(this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Ismor::onActivated(RTC::UniqueId) {
  // Only the report flag is reset. prevVx survives, so after an output of 0.3 a reactivated
  // component still limits the speed from 0.3.
  m_toldDropped = false;
  return body_radius_usable(body_radius, m_log) ? RTC::RTC_OK : RTC::RTC_ERROR;
}

RTC::ReturnCode_t Ismor::onExecute(RTC::UniqueId) {
  // Also a radius set while active: the error state writes nothing.
  if (!body_radius_usable(body_radius, m_log)) return RTC::RTC_ERROR;
  // Both checks come before any read, so a sample that arrives alone stays waiting until the other
  // input has data too.
  if (m_obstaclesIn.isEmpty()) return RTC::RTC_OK;
  if (m_in_velIn.isEmpty()) return RTC::RTC_OK;
  std::printf("hoge\n");
  while (!m_in_velIn.isEmpty()) m_in_velIn.read();
  while (!m_obstaclesIn.isEmpty()) m_obstaclesIn.read();
  // detect_cycle expects a non-empty list; an empty scan therefore uses up both inputs and writes
  // no command.
  if (m_obstacles.obstacles.length() == 0) {
    std::fflush(stdout);
    return RTC::RTC_OK;
  }

  ismor::DetectorParams params;
  params.body_radius = body_radius;
  params.acceleration = acceleration;
  params.space = space;
  ismor::DetectResult r = ismor::detect_cycle(m_obstacles, m_in_vel.data.vx, m_in_vel.data.va, params, &prevVx);

  m_out_vel.data.vx = r.out.v;
  // The decision covers vx and va only, so a sideways speed in the command, such as 0.4, goes out
  // as 0.
  m_out_vel.data.vy = 0.0;
  m_out_vel.data.va = r.out.w;
  m_out_velOut.write();
  tell_dropped_points(r.dropped, m_obstacles.obstacles.length(), &m_toldDropped, m_log);
  std::fputs(ismor::detect_trace(r).c_str(), stdout);
  std::fflush(stdout);  // traces show at once also through a pipe
  return RTC::RTC_OK;
}

extern "C" {
void IsmorInit(RTC::Manager* manager) {
  manager->registerFactory(Ismor::declaration().profile(), RTC::Create<Ismor>, RTC::Delete<Ismor>);
}
}
