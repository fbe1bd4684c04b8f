#include "Setserial.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

bool runSetserial(const std::string& devicePath) {
  // Everything the child needs is built before fork: between fork and exec
  // only async-signal-safe calls are allowed (the ORB has threads).
  std::string program = "setserial";
  std::string device = devicePath;
  std::string option = "port";
  std::string value = "0x1";
  char* const argv[] = {&program[0], &device[0], &option[0], &value[0], nullptr};

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execvp(argv[0], argv);
    ::_exit(127);  // not installed: reported like any other exit status
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return true;  // it ran; its status is not ours to know
  }
  return !WIFSIGNALED(status);
}
