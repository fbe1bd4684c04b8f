#include "rtc/ProcessOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "rtc/OutputBuffer.h"

namespace RTC {
namespace {

using std::chrono::milliseconds;

// At exit an output that took nothing for half a second is given up, so
// that a terminal stopped with Ctrl-S or a pipe nobody reads cannot hold
// the process; one that still takes lines gets up to ten seconds.
constexpr milliseconds kExitStall{500};
constexpr milliseconds kExitLimit{10000};
constexpr int kPipeSize = 1 << 20;  // what an unprivileged process may ask for
// Longer lines are passed on in pieces of this size.
constexpr size_t kMaxLine = 64 * 1024;

// The pipe of standard output or error, or of both when they went to the
// same place (then their lines stay in the order written).
struct Channel {
  int readFd;
  std::string partial;  // the start of a line not yet ended
  OutputBuffer* buffer;
};

struct State {
  std::mutex mutex;  // install, and the buffers of log files
  std::atomic<bool> installed{false};
  int original[3] = {-1, -1, -1};
  std::vector<Channel> channels;  // fixed once installed
  std::map<const OutputSink*, OutputBuffer*> logs;
  std::mutex readMutex;  // one drain of the pipes at a time
};

// Never destroyed: the threads use it until the process is gone.
State& state() {
  static State* s = new State;
  return *s;
}

// Reads what the pipe holds and queues its complete lines; with `whole`
// the unended rest too. False once the pipe has no writer left.
bool drain(Channel& c, bool whole) {
  bool open = true;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(c.readFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      break;
    }
    c.partial.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = c.partial.find('\n', start)) != std::string::npos; start = nl + 1)
      c.buffer->push(c.partial.substr(start, nl + 1 - start));
    c.partial.erase(0, start);
    if (c.partial.size() >= kMaxLine) {
      c.buffer->push(std::move(c.partial));
      c.partial.clear();
    }
  }
  if ((whole || !open) && !c.partial.empty()) {
    c.buffer->push(std::move(c.partial));
    c.partial.clear();
  }
  return open;
}

void readPipes() {
  State& s = state();
  std::vector<struct pollfd> fds;
  for (const Channel& c : s.channels) fds.push_back({c.readFd, POLLIN, 0});
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(s.readMutex);
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0 && !drain(s.channels[i], false)) fds[i].fd = -1;  // poll skips it from now on
  }
}

std::vector<OutputBuffer*> allBuffers() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<OutputBuffer*> out;
  for (const Channel& c : s.channels) out.push_back(c.buffer);
  for (const auto& l : s.logs) out.push_back(l.second);
  return out;
}

bool settleAll(milliseconds stall, milliseconds limit, bool whole) {
  State& s = state();
  std::fflush(stdout);
  std::fflush(stderr);
  {
    std::lock_guard<std::mutex> lock(s.readMutex);
    for (Channel& c : s.channels) drain(c, whole);
  }
  bool out = true;
  for (OutputBuffer* b : allBuffers()) out = b->flush(stall, limit) && out;
  return out;
}

// What fitted goes out; then the streams go back to where they went
// before, or nowhere when those do not take lines, so that nothing written
// later in the exit can hold it.
void flushAtExit() {
  State& s = state();
  const bool out = settleAll(kExitStall, kExitLimit, true);
  const int nowhere = out ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int fd : {1, 2})
    if (s.original[fd] >= 0) ::dup2(out ? s.original[fd] : nowhere, fd);
  if (nowhere >= 0) ::close(nowhere);
}

// Only what is safe in a signal handler: the other threads write out what
// the pipes and buffers hold while this one waits, a fifth of a second at
// most; then the abort goes on.
void onAbort(int) {
  const State& s = state();
  for (int i = 0; i < 200; ++i) {
    bool empty = true;
    for (const Channel& c : s.channels) {
      int waiting = 0;
      if ((::ioctl(c.readFd, FIONREAD, &waiting) == 0 && waiting > 0) || !c.buffer->empty()) empty = false;
    }
    if (empty) return;
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

void ProcessOutput::install() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.installed) return;
  // Everything that can fail first (a process limit may refuse threads);
  // then the streams change at once, or not at all.
  struct stat st[3];
  const bool open[3] = {false, ::fstat(1, &st[1]) == 0, ::fstat(2, &st[2]) == 0};
  const bool shared = open[1] && open[2] && sameFile(st[1], st[2]);
  int writeEnd[3] = {-1, -1, -1};
  auto undo = [&] {
    for (Channel& c : s.channels) {
      delete c.buffer;
      ::close(c.readFd);
    }
    s.channels.clear();
    for (int fd : {1, 2}) {
      if (writeEnd[fd] >= 0) ::close(writeEnd[fd]);
      if (s.original[fd] >= 0) ::close(s.original[fd]);
      s.original[fd] = -1;
    }
  };
  try {
    for (int fd : {1, 2}) {
      if (!open[fd] || (s.original[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) continue;
      if (fd == 2 && shared && writeEnd[1] >= 0) continue;  // into the pipe of standard output
      int p[2];
      const int sinkFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (sinkFd < 0 || ::pipe2(p, O_CLOEXEC) != 0) {
        if (sinkFd >= 0) ::close(sinkFd);
        continue;  // this stream stays as it is
      }
      writeEnd[fd] = p[1];
      s.channels.push_back(Channel{p[0], "", nullptr});
      ::fcntl(p[0], F_SETFL, O_NONBLOCK);
      // Room for the lines of a while in which the reader is not scheduled.
      ::fcntl(p[0], F_SETPIPE_SZ, kPipeSize);
      s.channels.back().buffer = new OutputBuffer(std::make_shared<FdSink>(sinkFd));
    }
    std::thread(readPipes).detach();
  } catch (const std::system_error&) {
    undo();
    return;  // the streams stay as they are
  }
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd : {1, 2}) {
    const int into = writeEnd[fd] >= 0 ? writeEnd[fd] : fd == 2 && shared ? writeEnd[1] : -1;
    if (into >= 0) ::dup2(into, fd);
  }
  for (int fd : {1, 2})
    if (writeEnd[fd] >= 0) ::close(writeEnd[fd]);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  s.installed = true;
  std::atexit(flushAtExit);
  // A program that aborts (after saying why) gives its lines a moment.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onAbort;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGABRT, &sa, nullptr);
}

bool ProcessOutput::installed() { return state().installed; }

void ProcessOutput::writeLog(const std::shared_ptr<OutputSink>& file, const std::string& line) {
  State& s = state();
  // Standard error is a pipe once installed, which its reader drains at
  // once: there the line keeps its place among the lines printed.
  if (!file) {
    writeAll(2, line.data(), line.size());
    return;
  }
  if (!s.installed) {
    file->write(line);
    return;
  }
  OutputBuffer* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.logs.find(file.get());
    if (found != s.logs.end()) {
      buffer = found->second;
    } else {
      try {
        buffer = s.logs[file.get()] = new OutputBuffer(file);  // kept with the process's other buffers
      } catch (const std::system_error&) {
        s.logs.erase(file.get());  // no thread to be had: written here, as before
      }
    }
  }
  if (buffer != nullptr)
    buffer->push(line);
  else
    file->write(line);
}

int ProcessOutput::originalFd(int fd) {
  State& s = state();
  return s.installed && fd >= 1 && fd <= 2 ? s.original[fd] : -1;
}

void ProcessOutput::settle(milliseconds stall) {
  if (state().installed) settleAll(stall, stall * 20, false);
}

}  // namespace RTC
