/*
 * Brings up the RTC manager and creates one Pellandor from the module init hook, which is
 * therefore set before the manager is activated; a failed creation aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "Pellandor.h"

static void MyModuleInit(RTC::Manager* manager) {
  PellandorInit(manager);
  if (manager->createComponent("Pellandor") == nullptr) {
    std::fprintf(stderr, "Component create failed.\n");
    std::abort();
  }
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return RTC::Manager::helpShown() ? 0 : 2;  // init printed the usage, or why not
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
