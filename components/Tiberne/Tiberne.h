// Pose source: publishes the configured start pose after each activation,
// then relays the odometry pose with its heading wrapped.
#pragma once

#include "Quandrel.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Tiberne : public RTC::DataFlowComponentBase {
 public:
  explicit Tiberne(RTC::Manager* manager);
  ~Tiberne() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Executions after activation that only republish the start pose.
  static constexpr int startPhaseCycles = 20;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Tiberne>& declaration();

 private:
  Kesh::TimedPose2D m_odmPose;
  Kesh::TimedPose2D m_ceilPose;  // registered, never read
  Kesh::TimedPose2D m_outPose;
  RTC::InPort<Kesh::TimedPose2D> dp_odmIn;
  RTC::InPort<Kesh::TimedPose2D> dp_ceilIn;
  RTC::OutPort<Kesh::TimedPose2D> dp_out0;

  double startX = 0;
  double startY = 0;
  double startTheta = 0;

  // The pose last published.
  double m_x = 0;
  double m_y = 0;
  double m_heading = 0;
  int m_executions = 0;
};

extern "C" {
void TiberneInit(RTC::Manager* manager);
}
