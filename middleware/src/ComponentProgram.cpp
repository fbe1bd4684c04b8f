#include "rtc/ComponentProgram.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace RTC {

int runComponentProgram(int argc, char** argv, ModuleInitProc componentInit, const char* implementationId) {
  Manager* manager = Manager::init(argc, argv);
  if (manager == nullptr) return Manager::helpShown() ? 0 : 2;  // init printed the usage, or why not
  componentInit(manager);
  auto created = manager->tryCreateComponent(implementationId);
  if (!created) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : implementationId;
    const char* slash = std::strrchr(program, '/');
    std::fprintf(stderr, "%s: cannot create %s\n", slash != nullptr ? slash + 1 : program, created.error().c_str());
    std::fflush(stderr);
    manager->shutdownComponents();
    return 1;
  }
  // A failure here (a connection the configuration names, an activation)
  // is logged and the program goes on: its component is there for the
  // control tool to connect, activate or reset.
  manager->activateManager();
  manager->runManager(false);
  return 0;
}

}  // namespace RTC
