// The manager program: loads the modules and runs the components that its
// configuration (-f FILE, -o key:value) names.
#include "rtc/Manager.h"

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return 2;  // init said why
  if (!manager->activateManager()) {
    manager->shutdownComponents();
    return 1;
  }
  manager->runManager(false);
  return 0;
}
