#include "rtc/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace RTC {
namespace {

// What the child needs, all of it made before the fork.
struct ChildPlan {
  const char* program;
  char* const* argv;
  const SpawnOptions* options;
  pid_t parent;
  const sigset_t* parentMask;  // the forking thread's, before the fork
  int statusFd;                // write end of the exec status pipe, or -1
  const std::string* failure;  // "<prefix>cannot run <program>: "
};

// `fd` becomes `target`, open across the exec.
bool redirect(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) >= 0;
}

// Closes every descriptor from 3 up but `keep`.
void closeAllBut(int keep) {
  bool closed;
  if (keep < 3) {
    closed = close_range(3, ~0u, 0) == 0;
  } else {
    const unsigned k = static_cast<unsigned>(keep);
    closed = (k == 3 || close_range(3, k - 1, 0) == 0) && close_range(k + 1, ~0u, 0) == 0;
  }
  if (!closed) {
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != keep) close(fd);
  }
}

void writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void runChild(const ChildPlan& plan) {
  const SpawnOptions& o = *plan.options;
  // Every signal is blocked from the fork on. The parent's handlers mean
  // nothing here, so they go back to the defaults (what the parent ignores
  // stays ignored) before any signal is let in: a SIGTERM sent before the
  // exec then ends the child instead of being taken by a copy of the
  // parent's handler and lost.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)
      sigaction(sig, &standard, nullptr);
  }
  if (o.standardSignals) {
    sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  } else {
    sigprocmask(SIG_SETMASK, plan.parentMask, nullptr);
  }
  int failed = 0;
  if (!redirect(o.stdinFd, STDIN_FILENO) || !redirect(o.stdoutFd, STDOUT_FILENO) ||
      !redirect(o.stderrFd, STDERR_FILENO))
    failed = errno;
  if (failed == 0) {
    // The status pipe closes itself at the exec.
    if (o.closeOtherFds) closeAllBut(plan.statusFd);
    if (o.ownProcessGroup) setpgid(0, 0);
    if (o.stopWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have died before that took effect.
      if (getppid() != plan.parent) _exit(1);
    }
    if (o.searchPath)
      execvp(plan.program, plan.argv);
    else
      execv(plan.program, plan.argv);
    failed = errno;
  }
  if (plan.statusFd >= 0) writeAll(plan.statusFd, reinterpret_cast<const char*>(&failed), sizeof failed);
  if (o.tellExecFailure) {
    const char* reason = strerrordesc_np(failed);
    if (reason == nullptr) reason = "Unknown error";
    writeAll(STDERR_FILENO, plan.failure->data(), plan.failure->size());
    writeAll(STDERR_FILENO, reason, std::strlen(reason));
    writeAll(STDERR_FILENO, "\n", 1);
  }
  _exit(127);
}

}  // namespace

Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& argv,
                           const SpawnOptions& options) {
  if (program.empty() || argv.empty()) return Error{"no program to run"};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string failure = options.failurePrefix + "cannot run " + program + ": ";

  int status[2] = {-1, -1};
  if (options.awaitExec && pipe2(status, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
  sigset_t all, parentMask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &parentMask);
  const ChildPlan plan{program.c_str(), args.data(), &options, getpid(), &parentMask, status[1], &failure};
  const pid_t pid = fork();
  if (pid == 0) runChild(plan);
  const int forkErrno = errno;
  pthread_sigmask(SIG_SETMASK, &parentMask, nullptr);
  if (status[1] >= 0) close(status[1]);
  if (pid < 0) {
    if (status[0] >= 0) close(status[0]);
    return Error{std::strerror(forkErrno)};
  }
  if (!options.awaitExec) return pid;

  // The status pipe ends without data when the exec succeeded.
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(status[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  if (n > 0) {
    waitChild(pid);
    return Error{std::strerror(childErrno)};
  }
  return pid;
}

bool waitChild(pid_t pid, int* status) {
  // Never "any child" or a process group.
  if (pid <= 0) return false;
  int s = 0;
  pid_t r;
  do {
    r = waitpid(pid, &s, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return false;
  if (status) *status = s;
  return true;
}

}  // namespace RTC
