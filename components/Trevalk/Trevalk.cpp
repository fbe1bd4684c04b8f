#include "Trevalk.h"

#include "diff_drive.h"
#include "sensor_conversion.h"

const RTC::Declaration<Trevalk>& Trevalk::declaration() {
  static const RTC::Declaration<Trevalk> d{
      {{"implementation_id", "Trevalk"},
       {"type_name", "Trevalk"},
       {"description", "Trevalk"},
       {"version", "1.0.0"},
       {"vendor", "Harvenkel"},
       {"category", "Three-WheeledMobileRobot"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "1"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Trevalk::m_in_angleIn>("wheel angles from the simulator"),
       RTC::port<&Trevalk::m_in_color_imageIn>("camera image from the simulator"),
       RTC::port<&Trevalk::m_in_range_sensorIn>("ranges from the simulator"),
       RTC::port<&Trevalk::m_in_touch_sensorIn>("touch sensors from the simulator"),
       RTC::port<&Trevalk::m_out_angleOut>("wheel angles, robot side"),
       RTC::port<&Trevalk::m_out_color_imageOut>("the image, robot side"),
       RTC::port<&Trevalk::m_out_range_sensorOut>("the ranges, robot side"),
       RTC::port<&Trevalk::m_out_touch_sensorOut>("the touch state, robot side")},
      {}};
  return d;
}

Trevalk::Trevalk(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in_angle(),
      m_in_color_image(),
      m_in_range_sensor(),
      m_in_touch_sensor(),
      m_out_angle(),
      m_out_color_image(),
      m_out_range_sensor(),
      m_out_touch_sensor(),
      m_in_angleIn("in_angle", m_in_angle),
      m_in_color_imageIn("in_color_image", m_in_color_image),
      m_in_range_sensorIn("in_range_sensor", m_in_range_sensor),
      m_in_touch_sensorIn("in_touch_sensor", m_in_touch_sensor),
      m_out_angleOut("out_angle", m_out_angle),
      m_out_color_imageOut("out_color_image", m_out_color_image),
      m_out_range_sensorOut("out_range_sensor", m_out_range_sensor),
      m_out_touch_sensorOut("out_touch_sensor", m_out_touch_sensor) {}

RTC::ReturnCode_t Trevalk::onInitialize() {
  declaration().registerPorts(*this);
  m_out_angle.data.length(2);
  m_out_angle.data[0] = 0.0;
  m_out_angle.data[1] = 0.0;
  m_out_touch_sensor.data = 0;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Trevalk::onExecute(RTC::UniqueId) {
  // A short angle sample ends the cycle but is no fault of the component.
  if (!passAngles()) return RTC::RTC_OK;
  // These three run also when no angle sample arrived, since passAngles returns false only for one
  // that was too short.
  passImage();
  passRanges();
  passTouch();
  return RTC::RTC_OK;
}

bool Trevalk::passAngles() {
  if (!m_in_angleIn.isNew()) return true;
  m_in_angleIn.read();
  if (m_in_angle.data.length() < diff_drive::kWheelCount) return false;
  m_out_angle.data[0] = m_in_angle.data[0];
  m_out_angle.data[1] = m_in_angle.data[1];
  m_out_angle.tm = m_in_angle.tm;
  m_out_angleOut.write();
  return true;
}

void Trevalk::passImage() {
  if (!m_in_color_imageIn.isNew()) return;
  m_in_color_imageIn.read();
  m_out_color_image.data = m_in_color_image.data;
  m_out_color_imageOut.write();
}

void Trevalk::passRanges() {
  if (!m_in_range_sensorIn.isNew()) return;
  m_in_range_sensorIn.read();
  CORBA::ULong n = m_in_range_sensor.data.length();
  m_out_range_sensor.data.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) m_out_range_sensor.data[i] = trevalk::range_to_mm(m_in_range_sensor.data[i]);
  m_out_range_sensorOut.write();
}

void Trevalk::passTouch() {
  // This resets the buffer only; without a new sample nothing is written, so a listener sees no 0
  // from it.
  m_out_touch_sensor.data = 0;
  if (!m_in_touch_sensorIn.isNew()) return;
  m_in_touch_sensorIn.read();
  const RTC::TimedOctetSeq& in = m_in_touch_sensor;
  // The octets '0', '1', '0' give 1, while an empty sample gives 0.
  m_out_touch_sensor.data = trevalk::touch_state(in.data.get_buffer(), in.data.length());
  m_out_touch_sensorOut.write();
}

extern "C" {
void TrevalkInit(RTC::Manager* manager) {
  manager->registerFactory(Trevalk::declaration().profile(), RTC::Create<Trevalk>, RTC::Delete<Trevalk>);
}
}
