// Sensor integration: passes the simulator's wheel angles, image, ranges and
// touch samples on in the types and units of the robot side.
#pragma once

#include "BasicTypes.hh"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Trevalk : public RTC::DataFlowComponentBase {
 public:
  explicit Trevalk(RTC::Manager* manager);
  ~Trevalk() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Trevalk>& declaration();

 private:
  // False when the angle sample was too short to use: the cycle ends there.
  bool passAngles();
  void passImage();
  void passRanges();
  void passTouch();

  RTC::TimedDoubleSeq m_in_angle;
  RTC::TimedLongSeq m_in_color_image;
  RTC::TimedDoubleSeq m_in_range_sensor;
  RTC::TimedOctetSeq m_in_touch_sensor;
  RTC::TimedDoubleSeq m_out_angle;
  RTC::TimedLongSeq m_out_color_image;
  RTC::TimedLongSeq m_out_range_sensor;
  RTC::TimedState m_out_touch_sensor;

  RTC::InPort<RTC::TimedDoubleSeq> m_in_angleIn;
  RTC::InPort<RTC::TimedLongSeq> m_in_color_imageIn;
  RTC::InPort<RTC::TimedDoubleSeq> m_in_range_sensorIn;
  RTC::InPort<RTC::TimedOctetSeq> m_in_touch_sensorIn;
  RTC::OutPort<RTC::TimedDoubleSeq> m_out_angleOut;
  RTC::OutPort<RTC::TimedLongSeq> m_out_color_imageOut;
  RTC::OutPort<RTC::TimedLongSeq> m_out_range_sensorOut;
  RTC::OutPort<RTC::TimedState> m_out_touch_sensorOut;
};

extern "C" {
void TrevalkInit(RTC::Manager* manager);
}
