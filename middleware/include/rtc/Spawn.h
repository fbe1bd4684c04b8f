// Starting a program as a child process: a fixed argument list, never a
// shell. Everything the child does between fork and exec is prepared
// before the fork, so the child makes only async-signal-safe calls (the
// ORB's threads may hold any lock at the moment of the fork). The parent's
// signal handlers are back at their defaults in the child before any
// signal reaches it, so a signal sent before the exec is not lost.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "rtc/Result.h"

namespace RTC {

struct SpawnOptions {
  // Descriptors that become the child's standard input, output and error;
  // -1 leaves the stream as the parent has it.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // Look the program up in PATH (execvp) instead of taking it as a path.
  bool searchPath = false;
  // A process group of its own, so that a Ctrl-C at the terminal reaches
  // only the parent.
  bool ownProcessGroup = false;
  // SIGTERM to the child when the parent dies; a child whose parent is
  // already gone by then ends at once (status 1).
  bool stopWithParent = false;
  // Default SIGPIPE and no blocked signals in the child, whatever the
  // parent has set for itself.
  bool standardSignals = false;
  // Close every descriptor but the three standard ones, close-on-exec or not.
  bool closeOtherFds = false;
  // Wait until the exec has happened: a program that cannot be run is then
  // a failed start (the child is reaped) rather than a child that ends
  // with status 127.
  bool awaitExec = false;
  // When the exec fails the child writes "<prefix>cannot run <program>:
  // <reason>" to its standard error before it ends with status 127.
  bool tellExecFailure = false;
  std::string failurePrefix;
};

// Starts `program` with `argv` (argv[0] included), giving the child's pid.
// Fails when no child runs it: the fork failed or, with awaitExec, the
// exec did.
Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& argv,
                           const SpawnOptions& options);

// Waits for the child to end, through interruptions; false when it is not
// (or no longer) ours to wait for.
bool waitChild(pid_t pid, int* status = nullptr);

}  // namespace RTC
