/*
 * Starts the manager and runs one Odometry component, whose factory the init callback registers
 * before creating it by name; a failed creation aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "Odometry.h"

static void MyModuleInit(RTC::Manager* manager) {
  OdometryInit(manager);
  if (manager->createComponent("Odometry") == nullptr) {
    std::fprintf(stderr, "Component create failed.\n");
    std::abort();
  }
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return 2;  // a bad command line; init said why
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
