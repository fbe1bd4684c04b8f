// Every in-port and parameter of the components, driven by arbitrary
// input: samples decoded from arbitrary bytes as a remote peer would send
// them, parameter values set from outside, cycles and re-activations, in
// the order the input gives. A fresh instance per input, so each finding
// replays alone.
//
// Input: one byte choosing the component, then operations:
//   0 port len16 bytes...   deliver a sample to in-port `port`
//   1                       one cycle
//   2 param len8 text...    request a parameter value
//   3                       deactivate and activate again
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "rtc/Component.h"
#include "rtc/testing/Harness.h"

// The generated list names every fuzzed component in a fixed order, as
// RTC_FUZZ_COMPONENT(Name) when this build has it and RTC_FUZZ_ABSENT(Name)
// when not, so that a saved input means the same component in every build.
extern "C" {
#define RTC_FUZZ_COMPONENT(Name) void Name##Init(RTC::Manager* manager);
#define RTC_FUZZ_ABSENT(Name)
#include "fuzzed_components.h"
#undef RTC_FUZZ_COMPONENT
#undef RTC_FUZZ_ABSENT
}

namespace {

struct Entry {
  const char* name;
  RTC::ModuleInitProc init;
};

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
#define RTC_FUZZ_COMPONENT(Name) {#Name, Name##Init},
#define RTC_FUZZ_ABSENT(Name) {#Name, nullptr},
#include "fuzzed_components.h"
#undef RTC_FUZZ_COMPONENT
#undef RTC_FUZZ_ABSENT
  };
  return entries;
}

constexpr int kMaxCycles = 64;

bool usable(RTC::LifeCycleState s) {
  return s == RTC::LifeCycleState::Inactive || s == RTC::LifeCycleState::Active || s == RTC::LifeCycleState::Error;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RTC::Logger::setCapture([](int, const std::string&, const std::string&) {});
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RTC::testing::Harness harness;
  fuzz::Input in(data, size);
  const Entry& entry = table()[in.byte() % table().size()];
  if (entry.init == nullptr) return 0;
  RTC::DataFlowComponentBase* c = harness.create(entry.init, entry.name);
  FUZZ_CHECK(c != nullptr);
  {
    // Counted as connections, so that the ports report what they hold.
    std::vector<std::shared_ptr<RTC::Connection>> links;
    for (RTC::InPortBase* p : c->inPorts()) links.push_back(RTC::makeLocalConnection(*p));
    harness.activate(c);
    int cycles = 0;
    while (!in.empty() && cycles < kMaxCycles) {
      switch (in.byte() % 4) {
        case 0: {
          if (c->inPorts().empty()) break;
          RTC::InPortBase* p = c->inPorts()[in.byte() % c->inPorts().size()];
          const size_t length = in.u16();
          const std::string bytes = in.bytes(length);
          p->sink()->deliverEncoded(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
          break;
        }
        case 1:
          harness.step(c);
          ++cycles;
          break;
        case 2: {
          const auto params = c->configuration().current();
          const uint8_t which = in.byte();
          const std::string value = in.bytes(in.byte());
          if (!params.empty()) (void)c->configuration().requestValue(params[which % params.size()].name, value);
          break;
        }
        case 3:
          harness.deactivate(c);
          harness.activate(c);
          break;
      }
      FUZZ_CHECK(usable(c->state()));
    }
    harness.step(c);
    FUZZ_CHECK(usable(c->state()));
    harness.deactivate(c);
  }
  harness.manager().deleteComponent(c);
  return 0;
}
