/*
 * Hosts one Hollvin component in a manager process; the init procedure is set before activation
 * and registers the factory before creating by name.
 */
#include "Hollvin.h"

static void MyModuleInit(RTC::Manager* manager) {
  HollvinInit(manager);
  manager->createComponent("Hollvin");
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return RTC::Manager::helpShown() ? 0 : 2;  // init printed the usage, or why not
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
