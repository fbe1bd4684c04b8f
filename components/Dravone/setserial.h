// Runs the Linux setserial utility on the controller's serial line before
// the controller is opened.
#pragma once

#include <string>

namespace dravone {

// Runs {"setserial", devicePath, "port", "0x1"} as a child process (looked
// up in PATH, no shell) and waits for it. False when the child could not be
// created or ended by a signal; any exit status counts as having run,
// including that of a setserial that is not installed.
bool run_setserial(const std::string& devicePath);

}  // namespace dravone
