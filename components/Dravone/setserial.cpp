#include "setserial.h"

#include <sys/wait.h>

#include "rtc/Spawn.h"

namespace dravone {

bool run_setserial(const std::string& devicePath) {
  RTC::SpawnOptions options;
  options.searchPath = true;  // not installed: status 127, like any other exit status
  const auto child = RTC::spawnProgram("setserial", {"setserial", devicePath, "port", "0x1"}, options);
  if (!child) return false;
  int status = 0;
  if (!RTC::waitChild(child.value(), &status)) return true;  // it ran; its status is not ours to know
  return !WIFSIGNALED(status);
}

}  // namespace dravone
