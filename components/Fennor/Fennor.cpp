/*
 * Turns laser scans from the "urg" port into obstacle points on the "obstacle" port. The init
 * function registers the profile and the factory with the manager; a new component then registers
 * its ports and binds its parameters before the first cycle. A cycle takes at most one scan,
 * converts it with the current parameters and writes the result. The ports work on member
 * variables: reading fills m_urg, and writing sends what the conversion left in m_obstacle.
 */
#include "Fennor.h"

#include <cstdio>

#include "laser_scan.h"

// Names and values alternate, so entries must be added or removed in pairs. The defaults also
// stand in onInitialize and in the member initializers and have to be changed in all three places.
static const char* const fennor_spec[] = {
    "implementation_id",                "Fennor",
    "type_name",                        "Fennor",
    "description",                      "compornent",
    "version",                          "1.0",
    "vendor",                           "MyName",
    "category",                         "example",
    "activity_type",                    "SPORADIC",
    "kind",                             "DataFlowComponent",
    "max_instance",                     "10",
    "language",                         "C++",
    "lang_type",                        "compile",
    "conf.default.obstacle_max_radius", "0.05",
    "conf.default.max_dist",            "3.0",
    "conf.default.urg_res",             "0.573",
    "conf.default.urg_anglefront",      "157",
    "conf.default.urg_anglemin",        "0",
    "conf.default.urg_pos_x",           "0.0906",
    "conf.default.urg_pos_y",           "0.0",
    "conf.default.urg_pos_theta",       "0.0",
    ""};

// The ports are tied to the data members given here, so those members are constructed first.
Fennor::Fennor(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_urg(),
      m_urgIn("urg", m_urg),
      m_obstacle(),
      m_obstacleOut("obstacle", m_obstacle) {
  registerInPort("urg", m_urgIn);
  registerOutPort("obstacle", m_obstacleOut);
}

RTC::ReturnCode_t Fennor::onInitialize() {
  bindParameter("obstacle_max_radius", obstacle_max_radius, "0.05");
  bindParameter("max_dist", max_dist, "3.0");
  bindParameter("urg_res", urg_res, "0.573");
  bindParameter("urg_anglefront", urg_anglefront, "157");
  bindParameter("urg_anglemin", urg_anglemin, "0");
  bindParameter("urg_pos_x", urg_pos_x, "0.0906");
  bindParameter("urg_pos_y", urg_pos_y, "0.0");
  bindParameter("urg_pos_theta", urg_pos_theta, "0.0");
  std::printf("Fennor Component ver.0.1 \n Initialized\n\n");
  std::fflush(stdout);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Fennor::onExecute(RTC::UniqueId) {
  // Without a new scan nothing is written, so receivers do not get the old obstacles again.
  if (m_urgIn.isEmpty()) return RTC::RTC_OK;
  // One scan per cycle: queued scans are taken in turn.
  m_urgIn.read();
  std::printf("urg_get\n");

  // Filled anew for each scan, so a changed parameter counts from the next scan on.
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
  // Written even when the count is 0, which tells receivers that a scan was handled without
  // finding an obstacle.
  m_obstacleOut.write();
  return RTC::RTC_OK;
}

extern "C" {
// C linkage keeps the name unmangled, so it can be looked up by name in the loaded module.
void FennorInit(RTC::Manager* manager) {
  Skeln::Properties profile(fennor_spec);
  manager->registerFactory(profile, RTC::Create<Fennor>, RTC::Delete<Fennor>);
}
}
