// A loadable test module: prints every pose that reaches its in-port.
#include <cstdio>

#include "Quandrel.hh"
#include "rtc/Component.h"

namespace {

// Empties its queue each cycle and flushes after each pose, so another process sees the line at
// once. With the default kind, poses arriving between two cycles may be replaced by the newest.
class PoseSink : public RTC::DataFlowComponentBase {
 public:
  explicit PoseSink(RTC::Manager* m) : DataFlowComponentBase(m), m_inPort("in", m_in) {
    registerInPort("in", m_inPort);
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    while (m_inPort.read()) {
      std::printf("pose %f %f %f\n", m_in.data.position.x, m_in.data.position.y, m_in.data.heading);
      std::fflush(stdout);
    }
    return RTC::RTC_OK;
  }

 private:
  Kesh::TimedPose2D m_in;
  RTC::InPort<Kesh::TimedPose2D> m_inPort;
};

const char* const profile[] = {"implementation_id", "PoseSink", "type_name", "PoseSink", "max_instance", "1", ""};

}  // namespace

// C linkage keeps the symbol unmangled, so a loader can find it by its plain name.
extern "C" void PoseSinkInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(profile), RTC::Create<PoseSink>, RTC::Delete<PoseSink>);
}
