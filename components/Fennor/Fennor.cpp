/*
 * Wraps the laser conversion in a component that reads a scan, converts it and publishes the
 * obstacle points. One static declaration describes the profile, ports and parameters; the factory
 * registration, the constructor and onInitialize all draw on it. The ports work on the message
 * members, so read() fills m_urg and write() sends m_obstacle.
 */
#include "Fennor.h"

#include <cstdio>

#include "laser_scan.h"

// Built on the first call, which is the one in FennorInit, before an instance exists. As a member
// function it may name the private fields.
const RTC::Declaration<Fennor>& Fennor::declaration() {
  static const RTC::Declaration<Fennor> d{
      {{"implementation_id", "Fennor"},
       {"type_name", "Fennor"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "SPORADIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Fennor::m_urgIn>("laser ranges [mm], one per step"),
       RTC::port<&Fennor::m_obstacleOut>("obstacle points in the robot frame [m]")},
      {RTC::param<&Fennor::obstacle_max_radius>("obstacle_max_radius", "0.05", "largest gap within one obstacle [m]"),
       RTC::param<&Fennor::max_dist>("max_dist", "3.0", "ranges beyond this are ignored [m]"),
       RTC::param<&Fennor::urg_res>("urg_res", "0.573", "angle between two steps [deg]"),
       RTC::param<&Fennor::urg_anglefront>("urg_anglefront", "157", "step that looks straight ahead"),
       RTC::param<&Fennor::urg_anglemin>("urg_anglemin", "0", "first step used"),
       RTC::param<&Fennor::urg_pos_x>("urg_pos_x", "0.0906", "scanner position on the robot, x [m]"),
       RTC::param<&Fennor::urg_pos_y>("urg_pos_y", "0.0", "scanner position on the robot, y [m]"),
       RTC::param<&Fennor::urg_pos_theta>("urg_pos_theta", "0.0", "scanner heading on the robot [rad]")}};
  return d;
}

Fennor::Fennor(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_urg(),
      m_urgIn("urg", m_urg),
      m_obstacle(),
      m_obstacleOut("obstacle", m_obstacle) {
  declaration().registerPorts(*this);
}

RTC::ReturnCode_t Fennor::onInitialize() {
  // Until this call the parameter fields hold 0 rather than the defaults declared above.
  declaration().bindParameters(*this);
  std::printf("Fennor Component ver.0.1 \n Initialized\n\n");
  std::fflush(stdout);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Fennor::onExecute(RTC::UniqueId) {
  if (m_urgIn.isEmpty()) return RTC::RTC_OK;
  // One scan per cycle: queued scans are taken in turn.
  m_urgIn.read();
  std::printf("urg_get\n");

  // Copied afresh in each cycle, so a changed parameter applies to the next scan without a
  // restart.
  fennor::LaserParams params;
  params.urg_res = urg_res;
  params.urg_anglefront = urg_anglefront;
  params.urg_anglemin = urg_anglemin;
  params.urg_pos_x = urg_pos_x;
  params.urg_pos_y = urg_pos_y;
  params.urg_pos_theta = urg_pos_theta;
  int count = fennor::scan_to_obstacles(m_urg, params, m_obstacle);
  std::printf("ObstNum= %d\n", count);
  std::fflush(stdout);  // traces show at once also through a pipe
  // Written even when the count is 0: the empty list tells receivers that the earlier obstacles
  // are gone.
  m_obstacleOut.write();
  return RTC::RTC_OK;
}

extern "C" {
// C linkage keeps the symbol name unmangled, so it can be looked up by name.
void FennorInit(RTC::Manager* manager) {
  manager->registerFactory(Fennor::declaration().profile(), RTC::Create<Fennor>, RTC::Delete<Fennor>);
}
}
