#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtc/Spawn.h"

namespace support {

namespace {

// Reads what the server writes to its display descriptor: the display
// number and a newline once it accepts clients. Empty when it writes
// nothing in time or ends first.
std::string readDisplayNumber(int fd, int timeoutMs) {
  std::string text;
  char c;
  while (text.empty() || text.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "";
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    text += c;
  }
  text.pop_back();
  return text;
}

// Held while one server starts. A server searching for a free number
// may unlink the socket file of one that is starting on the same number
// at that moment; starting one at a time across every test process on the
// machine rules that out.
class StartLock {
 public:
  StartLock() : m_fd(::open("/tmp/rtc-test-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (m_fd >= 0)
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~StartLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

 private:
  int m_fd;
};

}  // namespace

// The server picks a free display number itself (-displayfd), skipping
// those held by a live server and clearing what a killed one left behind,
// and tells the number only once it accepts clients.
XvfbDisplay::XvfbDisplay() {
  const StartLock oneAtATime;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(m_folder.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  RTC::SpawnOptions options;
  options.stdinFd = in;
  options.stdoutFd = pipeFds[1];  // the display descriptor, below
  options.stderrFd = out;
  options.searchPath = true;
  // A test that dies leaves no server behind.
  options.stopWithParent = true;
  options.awaitExec = true;
  const auto child = RTC::spawnProgram(
      "Xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, options);
  ::close(pipeFds[1]);
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (!child) {
    ::close(pipeFds[0]);
    m_error = "cannot run Xvfb: " + child.error();
    return;
  }
  const pid_t pid = child.value();
  const std::string number = readDisplayNumber(pipeFds[0], 20000);
  ::close(pipeFds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    ::kill(pid, SIGKILL);
    RTC::waitChild(pid);
    m_error = "Xvfb did not open a display: " + readFile(m_folder.file("log"));
    return;
  }
  m_pid = pid;
  m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  if (running() && !m_ended) {
    ::kill(m_pid, SIGTERM);
    RTC::waitChild(m_pid);
  }
}

void XvfbDisplay::kill() {
  if (!running() || m_ended) return;
  ::kill(m_pid, SIGKILL);
  RTC::waitChild(m_pid);
  m_ended = true;
  // Its lock and socket stay behind; the next server that takes the
  // number sees the lock's owner gone and clears both itself.
}

std::string XvfbDisplay::status() const {
  if (!running()) return "not started" + (m_error.empty() ? std::string() : ": " + m_error);
  if (!m_ended && waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_ended = true;
  if (m_ended) return "Xvfb " + m_name + " has ended: " + readFile(m_folder.file("log"));
  return "Xvfb " + m_name + " is running";
}

}  // namespace support
