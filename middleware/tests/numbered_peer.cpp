// Test peers for the stall and drift tests: Counter writes a numbered
// sample every cycle, stamped with its monotonic clock (the same clock in
// every process of this host, unless a test shifts it), and logs each
// write on standard error; Recorder reads at most one sample a cycle, as
// components do, and prints what it read, when, and its port's counts of
// samples refused as not newer and as late.
#include <time.h>

#include <cstdio>

#include "BasicTypes.hh"
#include "rtc/Component.h"

namespace {

long long monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

class Counter : public RTC::DataFlowComponentBase {
 public:
  explicit Counter(RTC::Manager* m) : DataFlowComponentBase(m), m_outPort("out", m_out) {
    registerOutPort("out", m_outPort);
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const long long now = monotonicNs();
    m_out.tm.sec = static_cast<CORBA::ULong>(now / 1000000000LL);
    m_out.tm.nsec = static_cast<CORBA::ULong>(now % 1000000000LL);
    m_out.data.length(1);
    m_out.data[0] = ++m_counter;
    m_outPort.write();
    std::fprintf(stderr, "wrote %ld %lld\n", m_counter, now);
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedLongSeq m_out;
  RTC::OutPort<RTC::TimedLongSeq> m_outPort;
  long m_counter = 0;
};

class Recorder : public RTC::DataFlowComponentBase {
 public:
  explicit Recorder(RTC::Manager* m) : DataFlowComponentBase(m), m_inPort("in", m_in) {
    registerInPort("in", m_inPort);
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (!m_inPort.isNew() || !m_inPort.read()) return RTC::RTC_OK;
    const long long stamp = static_cast<long long>(m_in.tm.sec) * 1000000000LL + m_in.tm.nsec;
    std::printf("got %ld %lld %lld stale %llu late %llu\n", static_cast<long>(m_in.data.length() ? m_in.data[0] : -1),
                stamp, monotonicNs(), static_cast<unsigned long long>(m_inPort.staleCount()),
                static_cast<unsigned long long>(m_inPort.lateCount()));
    std::fflush(stdout);
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedLongSeq m_in;
  RTC::InPort<RTC::TimedLongSeq> m_inPort;
};

const char* const counterProfile[] = {"implementation_id", "Counter", "type_name", "Counter", ""};
const char* const recorderProfile[] = {"implementation_id", "Recorder", "type_name", "Recorder", ""};

void NumberedInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(counterProfile), RTC::Create<Counter>, RTC::Delete<Counter>);
  m->registerFactory(Skeln::Properties(recorderProfile), RTC::Create<Recorder>, RTC::Delete<Recorder>);
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return 1;
  manager->setModuleInitProc(NumberedInit);
  manager->activateManager();
  std::printf("ready\n");
  std::fflush(stdout);
  manager->runManager(false);
  return 0;
}
