// Obstacle monitor: routes the velocity command and the obstacle list to the
// stop pair or the avoid pair of outputs, by what stands just ahead, and
// asks an obstacle in front to step aside.
#pragma once

#include <utility>

#include "Quandrel.hh"
#include "monitor_modes.h"
#include "rtc/Component.h"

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

 private:
  double body_radius = 0.2;
  double speed_weight = 0.3;
  double turn_weight = 0.3;
  double length_weight = 0.3;
  double interval_length = 0.1;
  double space = 0.15;
  double acceleration = 1.0;
  double point_thread_1 = 400.0;
  double point_thread_2 = 550.0;
  double waittime = 1.0;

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
