// A faulty velocity source for the fault matrix: on each activation it
// writes one velocity command whose forward speed is not a number.
#include <cmath>
#include <cstdio>

#include "Quandrel.hh"
#include "rtc/Component.h"

namespace {

class NanSource : public RTC::DataFlowComponentBase {
 public:
  explicit NanSource(RTC::Manager* m) : DataFlowComponentBase(m), m_outPort("velocity", m_out) {
    registerOutPort("velocity", m_outPort);
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    m_out.data.vx = std::nan("");
    m_out.data.va = 0.0;
    m_outPort.write();
    return RTC::RTC_OK;
  }

 private:
  Kesh::TimedVelocity2D m_out;
  RTC::OutPort<Kesh::TimedVelocity2D> m_outPort;
};

const char* const profile[] = {"implementation_id", "NanSource", "type_name", "NanSource", "max_instance", "1", ""};

void NanSourceInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(profile), RTC::Create<NanSource>, RTC::Delete<NanSource>);
  m->createComponent("NanSource");
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return 2;
  manager->setModuleInitProc(NanSourceInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
