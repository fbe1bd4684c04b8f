#include <cstdio>
#include <cstdlib>

#include "RobotDynamics.h"

static void MyModuleInit(RTC::Manager* manager) {
  RobotDynamicsInit(manager);
  if (manager->createComponent("RobotDynamics") == nullptr) {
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
