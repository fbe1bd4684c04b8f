// The manager program: loads the modules and runs the components that its
// configuration (-f FILE, -o key:value) names.
#include "rtc/Manager.h"

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (manager == nullptr) return RTC::Manager::helpShown() ? 0 : 2;  // init printed the usage, or why not
  if (!manager->activateManager()) {
    manager->shutdownComponents();
    return 1;
  }
  manager->runManager(false);
  return 0;
}
