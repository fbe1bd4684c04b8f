#include "support/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "rtc/Spawn.h"

namespace support {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The process id that an X server wrote into its display lock file.
pid_t lockOwner(const std::string& path) {
  std::ifstream in(path);
  long pid = -1;
  in >> pid;
  return in ? static_cast<pid_t>(pid) : -1;
}

std::string lockFile(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
std::string socketFile(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Numbers well above the usual desktop ones; skip any that look taken.
  for (int n = 97; n < 160 && !running(); ++n) {
    // A lock whose server has died (killed outright, a server leaves its
    // lock and socket behind) frees the number again.
    const pid_t owner = lockOwner(lockFile(n));
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
      std::remove(lockFile(n).c_str());
      std::remove(socketFile(n).c_str());
    }
    if (exists(socketFile(n)) || exists(lockFile(n))) continue;
    // Without a program to run, no other number helps.
    if (!start(n) && m_noProgram) break;
  }
}

bool XvfbDisplay::start(int number) {
  const std::string display = ":" + std::to_string(number);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(m_folder.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  RTC::SpawnOptions options;
  options.stdinFd = in;
  options.stdoutFd = out;
  options.stderrFd = out;
  options.searchPath = true;
  // A test that dies leaves no server behind.
  options.stopWithParent = true;
  options.awaitExec = true;
  std::string error;
  const pid_t pid =
      RTC::spawnProgram("Xvfb", {"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, options, &error);
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (pid < 0) {
    m_error = "cannot run Xvfb: " + error;
    m_noProgram = true;
    return false;
  }
  // Ready once its socket is there and the display's lock names our child:
  // another test may have taken the same number a moment earlier, and then
  // our server exits while the socket we see is the other one's.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      m_error = "Xvfb " + display + " ended at its start";
      return false;
    }
    if (exists(socketFile(number)) && lockOwner(lockFile(number)) == pid) {
      m_pid = pid;
      m_name = display;
      return true;
    }
    usleep(10000);
  }
  ::kill(pid, SIGKILL);
  RTC::waitChild(pid);
  m_error = "Xvfb " + display + " did not open its display";
  return false;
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
  // What a killed server cannot remove itself, so that the number is free.
  const int number = std::stoi(m_name.substr(1));
  std::remove(lockFile(number).c_str());
  std::remove(socketFile(number).c_str());
}

std::string XvfbDisplay::status() const {
  if (!running()) return "not started" + (m_error.empty() ? std::string() : ": " + m_error);
  if (!m_ended && waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_ended = true;
  if (m_ended) return "Xvfb " + m_name + " has ended: " + readFile(m_folder.file("log"));
  return "Xvfb " + m_name + " is running";
}

}  // namespace support
