// Two small components for tests across processes: Writer sends a counter
// every cycle and offers a service port (and, with stall_ms set, keeps each
// cycle busy that long); Reader prints what arrives.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "DravonePro.hh"
#include "Quandrel.hh"
#include "rtc/Component.h"

namespace {

// Returns RTC_OK so that a lifecycle callback can print its line and return in one statement. The
// flush matters when stdout is a pipe: buffered text would otherwise reach the waiting process
// late.
RTC::ReturnCode_t said(const char* what, const std::string& name) {
  std::printf("%s %s\n", what, name.c_str());
  std::fflush(stdout);
  return RTC::RTC_OK;
}

// Keeps no count and stops nothing: a call to Stop only leaves a line on stdout as proof that it
// arrived.
class StopCounter : public virtual POA_Pendrake, public virtual PortableServer::RefCountServantBase {
 public:
  void Stop() override {
    std::printf("stop received\n");
    std::fflush(stdout);
  }
  void Go() override {}
};

class Writer : public RTC::DataFlowComponentBase {
 public:
  explicit Writer(RTC::Manager* m)
      : DataFlowComponentBase(m), m_outPort("out", m_out), m_statePort("state", m_state), m_ctl("ctl") {
    // The registered name repeats the one given to the port's constructor, because registration
    // under a different name is refused.
    registerOutPort("out", m_outPort);
    registerOutPort("state", m_statePort);
  }
  RTC::ReturnCode_t onInitialize() override {
    bindParameter("payload", m_payload, "1");
    bindParameter("stall_ms", m_stallMs, "0");
    m_ctl.registerProvider("Stopper", "Pendrake", m_stopper);
    registerPort(m_ctl);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (m_stallMs > 0) {
      // Printed and flushed before the sleep, so that a watching process can act while the cycle
      // is still blocked.
      std::printf("stall begins\n");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
    }
    // A payload of zero or less still gives one element, which keeps data[0] valid. Only that
    // element carries the counter.
    m_out.data.length(m_payload > 0 ? m_payload : 1);
    m_out.data[0] = m_counter++;
    m_outPort.write();
    // The counter has already moved on here: "cycle 50" appears after the sample numbered 49 has
    // been written.
    if (m_counter % 50 == 0) {
      std::printf("cycle %ld\n", m_counter);
      std::fflush(stdout);
    }
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return said("onDeactivated", getInstanceName()); }

 private:
  RTC::TimedLongSeq m_out;
  RTC::OutPort<RTC::TimedLongSeq> m_outPort;
  Kesh::TimedState m_state;
  RTC::OutPort<Kesh::TimedState> m_statePort;
  RTC::CorbaPort m_ctl;
  StopCounter m_stopper;
  long m_counter = 0;
  int m_payload = 1;
  int m_stallMs = 0;
};

class Reader : public RTC::DataFlowComponentBase {
 public:
  explicit Reader(RTC::Manager* m) : DataFlowComponentBase(m), m_inPort("in", m_in), m_statePort("state", m_state) {
    registerInPort("in", m_inPort);
    registerInPort("state", m_statePort);
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    bool any = false;
    // Drains what has queued since the last cycle. The port has the default kind, which holds one
    // sample, so unless it is configured larger a slow Reader prints just the newest.
    while (!m_inPort.isEmpty() && m_inPort.read()) {
      // An empty sequence prints -1, a value that Writer, counting up from 0, does not start with.
      std::printf("got %ld\n", static_cast<long>(m_in.data.length() ? m_in.data[0] : -1));
      any = true;
    }
    if (any) std::fflush(stdout);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return said("onDeactivated", getInstanceName()); }

 private:
  RTC::TimedLongSeq m_in;
  RTC::InPort<RTC::TimedLongSeq> m_inPort;
  RTC::TimedState m_state;
  // Has the same short type name as Writer's "state" port but comes from another IDL module, so
  // connecting the two is refused.
  RTC::InPort<RTC::TimedState> m_statePort;
};

// Key and value pairs; the empty string in a key's place ends the list and must stay last.
const char* const writerProfile[] = {"implementation_id", "Writer", "type_name", "Writer", "max_instance", "4", ""};
const char* const readerProfile[] = {"implementation_id", "Reader", "type_name", "Reader", "max_instance", "4", ""};

void PeersInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(writerProfile), RTC::Create<Writer>, RTC::Delete<Writer>);
  m->registerFactory(Skeln::Properties(readerProfile), RTC::Create<Reader>, RTC::Delete<Reader>);
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return 2;  // a bad command line; init said why
  manager->setModuleInitProc(PeersInit);
  manager->activateManager();
  // Comes after activation and before runManager, so whoever waits for "ready" finds an activated
  // manager, and learns its pid and name.
  std::printf("ready pid %d %s\n", static_cast<int>(getpid()),
              manager->getConfig().getProperty("manager.name").c_str());
  std::fflush(stdout);
  manager->runManager(false);
  return 0;
}
