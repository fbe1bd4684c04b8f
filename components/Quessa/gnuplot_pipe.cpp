#include "gnuplot_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtc/Spawn.h"

namespace {
// Writes to a pipe whose reader has gone then fail with EPIPE instead of
// ending the process. A handler installed by someone else is left alone.
void ignore_sigpipe() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
}
}  // namespace

GnuplotPipe& GnuplotPipe::process() {
  static GnuplotPipe pipe;
  return pipe;
}

GnuplotPipe::~GnuplotPipe() {
  // At the end of the process gnuplot sees the end of its input and quits.
  if (m_fd >= 0) close(m_fd);
}

RTC::Result<> GnuplotPipe::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  reapLocked(false);
  if (m_state == State::Running) return {};
  if (m_state == State::Failed) return RTC::Error{"gnuplot is off"};
  m_state = State::Failed;  // unless it starts below: never tried twice
  auto fail = [&](const std::string& why) -> RTC::Result<> {
    return RTC::Error{"cannot start " + m_program + ": " + why};
  };
  ignore_sigpipe();

  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  // Nothing of ours but standard input, output and error goes to gnuplot.
  RTC::SpawnOptions options;
  options.stdinFd = input[0];
  options.standardSignals = true;
  options.closeOtherFds = true;
  options.awaitExec = true;
  const auto child = RTC::spawnProgram(m_program, {"gnuplot"}, options);
  close(input[0]);
  if (!child) {
    close(input[1]);
    return fail(child.error());
  }
  const pid_t pid = child.value();

  int flags = fcntl(input[1], F_GETFL);
  if (flags < 0 || fcntl(input[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    int e = errno;
    close(input[1]);
    m_pid = pid;
    reapLocked(false);
    return fail(std::strerror(e));
  }
  m_fd = input[1];
  m_pid = pid;
  m_state = State::Running;
  return {};
}

RTC::Result<> GnuplotPipe::send(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  reapLocked(false);
  if (m_state != State::Running) return {};
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = write(m_fd, text.data() + sent, text.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sent == 0)
      return RTC::Error{"gnuplot is not reading its input; plot skipped"};
    int e = n < 0 ? errno : EIO;
    // Gone, or a command went out in part: gnuplot is not used again.
    stopLocked(false);
    m_state = State::Failed;
    return RTC::Error{(e == EPIPE ? std::string("gnuplot has ended")
                                  : std::string("writing to gnuplot failed: ") + std::strerror(e)) +
                      "; plots are off"};
  }
  return {};
}

GnuplotPipe::State GnuplotPipe::state() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

pid_t GnuplotPipe::pid() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pid;
}

void GnuplotPipe::resetForTesting(const std::string& program) {
  std::lock_guard<std::mutex> lock(m_mutex);
  stopLocked(true);
  reapLocked(true);
  m_program = program;
  m_state = State::NotStarted;
}

void GnuplotPipe::stopLocked(bool wait) {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (m_pid > 0) {
    m_unreaped = m_pid;
    m_pid = -1;
  }
  reapLocked(wait);
}

void GnuplotPipe::reapLocked(bool wait) {
  if (m_pid > 0 && m_fd < 0) {  // a child that was never running for us
    m_unreaped = m_pid;
    m_pid = -1;
  }
  if (m_unreaped <= 0) return;
  pid_t r;
  do {
    r = waitpid(m_unreaped, nullptr, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != 0) m_unreaped = -1;  // reaped, or not ours to reap
}
