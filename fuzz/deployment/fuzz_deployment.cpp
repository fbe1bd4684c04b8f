// Deployment files: a manager configured from arbitrary "key: value" text
// creates, connects, groups and activates real components, runs a few
// cycles and shuts down.
//
// The text goes to a manager of its own on stepped execution contexts.
// Entries that reach outside the process are left out, as they would make
// the fuzzer load arbitrary shared objects, read arbitrary files (a
// component configuration file may as well be /dev/zero) or create log
// files: manager.modules.*, logger.file_name, corba.* and config_file.
#include <set>
#include <string>

#include "fuzz_check.h"
#include "rtc/Component.h"
#include "rtc/Logger.h"

extern "C" {
void GandryInit(RTC::Manager* manager);
void OdometryInit(RTC::Manager* manager);
void TiberneInit(RTC::Manager* manager);
void PellandorInit(RTC::Manager* manager);
void TrevalkInit(RTC::Manager* manager);
}

namespace {

void registerAll(RTC::Manager* manager) {
  GandryInit(manager);
  OdometryInit(manager);
  TiberneInit(manager);
  PellandorInit(manager);
  TrevalkInit(manager);
}

int initialThreshold = RTC::Logger::INFO;

bool reachesOutside(const std::string& key, const std::string& value) {
  return key.compare(0, 16, "manager.modules.") == 0 || key == "logger.file_name" || key.compare(0, 6, "corba.") == 0 ||
         key.find("config_file") != std::string::npos || value.find("config_file") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RTC::Logger::setCapture([](int, const std::string&, const std::string&) {});
  initialThreshold = RTC::Logger::threshold();
  // Components trace every cycle on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Skeln::Properties text;
  if (!text.loadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  Skeln::Properties config;
  for (const auto& e : text.entries())
    if (!reachesOutside(e.first, e.second)) config.setProperty(e.first, e.second);
  config.setProperty("exec_cxt.type", "stepped");
  {
    RTC::Manager manager(config);
    manager.setModuleInitProc(registerAll);
    manager.activateManager();

    std::set<std::string> names;
    std::set<RTC::ExecutionContext*> contexts;
    for (RTC::DataFlowComponentBase* c : manager.components()) {
      FUZZ_CHECK(names.insert(c->getInstanceName()).second);
      RTC::ExecutionContext* ec = manager.contextOf(c);
      FUZZ_CHECK(ec != nullptr);
      contexts.insert(ec);
      const RTC::LifeCycleState s = c->state();
      FUZZ_CHECK(s == RTC::LifeCycleState::Inactive || s == RTC::LifeCycleState::Active ||
                 s == RTC::LifeCycleState::Error);
    }
    for (RTC::ExecutionContext* ec : contexts) {
      auto* stepped = dynamic_cast<RTC::SteppedExecutionContext*>(ec);
      FUZZ_CHECK(stepped != nullptr);
      stepped->step(3);
    }
  }
  // A deployment may set the process-wide log threshold.
  RTC::Logger::setThreshold(initialThreshold);
  return 0;
}
