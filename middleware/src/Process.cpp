/*
 * Runs child programs and talks to them through pipes, with steady-clock deadlines on reading. A
 * Process owns one child and the read end of its standard output; lines are cut from a buffer that
 * survives between calls, and the child is killed and reaped at destruction unless wait already
 * reaped it. NamingService builds on this to run omniNames on a free loopback port with its own
 * data folder. runProgram is the one-shot form, collecting all output and the exit code.
 */
#include "rtc/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "rtc/Spawn.h"

namespace RTC {
namespace {

// Steady time, so setting the system clock does not move a deadline.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A child outlives no parent that dies (the launcher's naming service, a
// test's programs).
Result<pid_t> spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
  SpawnOptions options;
  options.stdoutFd = outFd;
  options.stderrFd = errFd;
  options.ownProcessGroup = true;
  options.stopWithParent = true;
  options.tellExecFailure = true;
  return spawnProgram(argv.empty() ? std::string() : argv[0], argv, options);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& stderrPath) {
  int fds[2];
  // Close-on-exec keeps the pipe out of other children; one holding the write end would delay the
  // end of output that readLine looks for. The child's own standard output is a duplicate made
  // without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int err = -1;
  if (!stderrPath.empty()) err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto child = spawn(argv, fds[1], err);
  // The parent's copy of the write end has to go, or the read end would never report the end of
  // output.
  close(fds[1]);
  if (err >= 0) close(err);
  if (!child) {
    // No child: signals and waits must not reach pid -1 (every process).
    close(fds[0]);
    throw std::runtime_error("cannot start " + (argv.empty() ? std::string() : argv[0]) + ": " + child.error());
  }
  pid_ = child.value();
  out_ = fds[0];
}

Process::~Process() {
  // Once reaped, the pid may belong to another process, hence the check. SIGKILL cannot be caught,
  // so the wait needs no limit.
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

// Takes a line from the buffer before looking at the clock, so one already received is returned
// even with a timeout of 0. If one read brings "a\nb\nc", two calls return "a" and "b" without
// reading again, and "c" follows when the output ends. On a timeout an unfinished line stays in
// the buffer for the next call.
bool Process::readLine(std::string* line, double timeoutSeconds) {
  double until = now() + timeoutSeconds;
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    double left = until - now();
    if (left <= 0) return false;
    struct pollfd p = {out_, POLLIN, 0};
    // The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would return at
    // once and spin until the deadline.
    int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (n <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(out_, chunk, sizeof chunk);
    // At the end of output the unended rest counts as a last line; after that the result is false.
    if (got <= 0) {
      if (buffer_.empty()) return false;
      *line = buffer_;
      buffer_.clear();
      return true;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

// Lines read on the way to the match are consumed and lost to later calls. False can mean the time
// ran out or the output ended, and found is then unchanged.
bool Process::waitFor(const std::string& text, double timeoutSeconds, std::string* found) {
  double until = now() + timeoutSeconds;
  std::string line;
  while (now() < until) {
    if (!readLine(&line, until - now())) return false;
    if (line.find(text) != std::string::npos) {
      if (found) *found = line;
      return true;
    }
  }
  return false;
}

void Process::signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

// Returns the raw waitpid status, to be taken apart with WIFEXITED and its like, or -1 if the
// child has not ended in time or was reaped earlier. The child is checked before the clock, so
// wait(0) is a plain query.
int Process::wait(double timeoutSeconds) {
  double until = now() + timeoutSeconds;
  while (!reaped_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return status;
    }
    if (now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The port is
// released again on return, so another process may take it before the caller does.
int freeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// With PATH "/usr/bin::bin:/opt/x" only /usr/bin and /opt/x are searched, in that order. A name
// containing a slash is not looked up at all.
std::string findOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty or relative folder would make the working folder decide
    // what runs: only absolute ones count.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + name;
      std::error_code failed;
      // Both checks are needed: a folder can pass X_OK as well. The error_code overload makes an
      // unreadable folder count as no match instead of throwing.
      if (std::filesystem::is_regular_file(candidate, failed) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

std::string omniNamesPath() {
  std::string found = findOnPath("omniNames");
  if (found.empty())
    throw std::runtime_error("no omniNames on PATH (" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "") +
                             "); it comes with the package omniorb-nameserver");
  return found;
}

namespace {
bool portAccepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}
}  // namespace

NamingService::NamingService() {
  const std::string omniNames = omniNamesPath();
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/rtc-naming-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    address_ = "127.0.0.1:" + std::to_string(port_);
    std::string endpoint = "giop:tcp:127.0.0.1:" + std::to_string(port_);
    process_ = new Process({omniNames, "-start", std::to_string(port_), "-always", "-datadir", dir_, "-errlog",
                            dir_ + "/errlog", "-ORBendPoint", endpoint},
                           dir_ + "/stderr");
    // Up to 200 tries 20 ms apart, so about four seconds per attempt, and each attempt picks a new
    // port.
    for (int i = 0; i < 200; ++i) {
      if (portAccepts(port_)) return;
      if (process_->wait(0) != -1) break;  // it ended: port taken, try another
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    delete process_;
    process_ = nullptr;
  }
  throw std::runtime_error("omniNames did not start");
}

NamingService::~NamingService() {
  if (process_) {
    process_->signal(SIGTERM);
    // Five seconds to end in good order, then by force; the delete reaps it if wait did not. Only
    // after that is the data folder removed, so omniNames no longer writes into it.
    if (process_->wait(5) == -1) process_->signal(SIGKILL);
    delete process_;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Standard output and error share one pipe, so the text keeps the order in which it was written.
// Returns -1 if the program could not be started or was ended by a signal, which includes the kill
// at the timeout; what had arrived by then is still stored in output.
int runProgram(const std::vector<std::string>& argv, std::string* output, double timeoutSeconds) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const auto child = spawn(argv, fds[1], fds[1]);
  close(fds[1]);
  if (!child) {
    close(fds[0]);
    return -1;
  }
  const pid_t pid = child.value();
  std::string out;
  double until = now() + timeoutSeconds;
  char chunk[4096];
  for (;;) {
    double left = until - now();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace RTC
