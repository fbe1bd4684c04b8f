// Obstacle monitor: routes the velocity command and the obstacle list to the
// stop pair or the avoid pair of outputs, by what stands just ahead, and
// asks an obstacle in front to step aside.
#pragma once

#include <utility>

#include "Quandrel.hh"
#include "monitor_modes.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Sorvik : public RTC::DataFlowComponentBase {
 public:
  explicit Sorvik(RTC::Manager* manager);
  ~Sorvik() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // The clock of the waits (microseconds that never step back); tests give
  // their own.
  void setClock(sorvik::Clock clock) { m_clock = std::move(clock); }
  int monitorMode() const { return m_monitor.monitorMode; }

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Sorvik>& declaration();

 private:
  double body_radius = 0;
  double speed_weight = 0;
  double turn_weight = 0;
  double length_weight = 0;
  double interval_length = 0;
  double space = 0;
  double acceleration = 0;
  double point_thread_1 = 0;
  double point_thread_2 = 0;
  double waittime = 0;

  Kesh::TimedVelocity2D m_in_vel;
  RTC::InPort<Kesh::TimedVelocity2D> m_in_velIn;
  RTC::TimedObstacles m_obstacles;
  RTC::InPort<RTC::TimedObstacles> m_obstaclesIn;
  Kesh::TimedVelocity2D m_out_vel_stp;
  RTC::OutPort<Kesh::TimedVelocity2D> m_out_vel_stpOut;
  Kesh::TimedVelocity2D m_out_vel_avd;
  RTC::OutPort<Kesh::TimedVelocity2D> m_out_vel_avdOut;
  RTC::TimedObstacles m_obstacles_stp;
  RTC::OutPort<RTC::TimedObstacles> m_obstacles_stpOut;
  RTC::TimedObstacles m_obstacles_avd;
  RTC::OutPort<RTC::TimedObstacles> m_obstacles_avdOut;
  Kesh::TimedState m_state;
  RTC::OutPort<Kesh::TimedState> m_stateOut;

  sorvik::MonitorState m_monitor;
  int frontHits[3] = {0, 0, 0};
  sorvik::Clock m_clock = sorvik::steady_microseconds;
};

extern "C" {
void SorvikInit(RTC::Manager* manager);
}
