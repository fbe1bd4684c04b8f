// Obstacle avoider: filters a velocity command against the obstacle points
// of the latest scan (pass, slow, search an avoiding command, stop, rotate).
#pragma once

#include "Quandrel.hh"
#include "avoider.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Kestrune : public RTC::DataFlowComponentBase {
 public:
  explicit Kestrune(RTC::Manager* manager);
  ~Kestrune() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // The last output, which the speed limit and the search start from.
  const kestrune::AvoiderState& lastOutput() const { return m_last; }

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Kestrune>& declaration();

 private:
  double body_radius = 0;
  double speed_weight = 0;
  double turn_weight = 0;
  double length_weight = 0;
  double interval_length = 0;
  double space = 0;
  double acceleration = 0;

  Kesh::TimedVelocity2D m_in_vel;
  RTC::InPort<Kesh::TimedVelocity2D> m_in_velIn;
  RTC::TimedObstacles m_obstacles;
  RTC::InPort<RTC::TimedObstacles> m_obstaclesIn;
  Kesh::TimedVelocity2D m_out_vel;
  RTC::OutPort<Kesh::TimedVelocity2D> m_out_velOut;

  // prevVx and prevVa: at rest when the component is created.
  kestrune::AvoiderState m_last;
  // A scan too long for the grid has been reported in this activation.
  bool m_toldDropped = false;
};

extern "C" {
void KestruneInit(RTC::Manager* manager);
}
