// Laser converter: turns a laser range scan into obstacle points in the
// robot frame.
#pragma once

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Fennor : public RTC::DataFlowComponentBase {
 public:
  explicit Fennor(RTC::Manager* manager);
  ~Fennor() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Fennor>& declaration();

 private:
  double obstacle_max_radius = 0;
  double max_dist = 0;
  double urg_res = 0;
  int urg_anglefront = 0;
  int urg_anglemin = 0;
  double urg_pos_x = 0;
  double urg_pos_y = 0;
  double urg_pos_theta = 0;

  // Members are constructed in declaration order, so each data member has to stay above the port
  // that uses it.
  RTC::TimedLongSeq m_urg;
  RTC::InPort<RTC::TimedLongSeq> m_urgIn;
  RTC::TimedObstacles m_obstacle;
  RTC::OutPort<RTC::TimedObstacles> m_obstacleOut;
};

extern "C" {
void FennorInit(RTC::Manager* manager);
}
