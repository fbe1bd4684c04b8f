// Collision detector: passes or slows a velocity command against the
// obstacle points of the latest scan.
#pragma once

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Ismor : public RTC::DataFlowComponentBase {
 public:
  explicit Ismor(RTC::Manager* manager);
  ~Ismor() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Forward speed of the last output, the reference of the speed limit.
  double lastSpeed() const { return prevVx; }

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Ismor>& declaration();

 private:
  double body_radius = 0;
  double space = 0;
  double acceleration = 0;
  double interval_length = 0;

  Kesh::TimedVelocity2D m_in_vel;
  RTC::InPort<Kesh::TimedVelocity2D> m_in_velIn;
  RTC::TimedObstacles m_obstacles;
  RTC::InPort<RTC::TimedObstacles> m_obstaclesIn;
  Kesh::TimedVelocity2D m_out_vel;
  RTC::OutPort<Kesh::TimedVelocity2D> m_out_velOut;

  // At rest when the component is created.
  double prevVx = 0.0;
  // A scan too long for the grid has been reported in this activation.
  bool m_toldDropped = false;
};

extern "C" {
void IsmorInit(RTC::Manager* manager);
}
