#include "rtc/ProcessOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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
  OutputBuffer* stream[3] = {nullptr, nullptr, nullptr};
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

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

void ProcessOutput::install() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.installed) return;
  std::fflush(stdout);
  std::fflush(stderr);
  struct stat st[3];
  bool open[3] = {false, ::fstat(1, &st[1]) == 0, ::fstat(2, &st[2]) == 0};
  int pipeOf1 = -1;
  for (int fd : {1, 2}) {
    if (!open[fd]) continue;
    s.original[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (s.original[fd] < 0) continue;
    if (fd == 2 && pipeOf1 >= 0 && sameFile(st[1], st[2])) {
      ::dup2(pipeOf1, 2);
      s.stream[2] = s.stream[1];
      continue;
    }
    int p[2];
    const int sinkFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (sinkFd < 0 || ::pipe2(p, O_CLOEXEC) != 0) {
      if (sinkFd >= 0) ::close(sinkFd);
      continue;  // this stream stays as it is
    }
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    s.stream[fd] = new OutputBuffer(std::make_shared<FdSink>(sinkFd));
    s.channels.push_back(Channel{p[0], "", s.stream[fd]});
    ::dup2(p[1], fd);
    if (fd == 1)
      pipeOf1 = p[1];
    else
      ::close(p[1]);
  }
  if (pipeOf1 >= 0) ::close(pipeOf1);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  s.installed = true;
  std::thread(readPipes).detach();
  std::atexit(flushAtExit);
}

bool ProcessOutput::installed() { return state().installed; }

void ProcessOutput::writeLog(const std::shared_ptr<OutputSink>& file, const std::string& line) {
  State& s = state();
  if (!s.installed) {
    if (file)
      file->write(line);
    else
      writeAll(2, line.data(), line.size());
    return;
  }
  OutputBuffer* buffer = s.stream[2];
  if (file) {
    std::lock_guard<std::mutex> lock(s.mutex);
    OutputBuffer*& b = s.logs[file.get()];
    if (b == nullptr) b = new OutputBuffer(file);  // kept with the process's other buffers
    buffer = b;
  }
  if (buffer != nullptr)
    buffer->push(line);
  else
    writeAll(2, line.data(), line.size());  // standard error was closed, or could not be redirected
}

int ProcessOutput::originalFd(int fd) {
  State& s = state();
  return s.installed && fd >= 1 && fd <= 2 ? s.original[fd] : -1;
}

void ProcessOutput::settle(milliseconds stall) {
  if (state().installed) settleAll(stall, stall * 20, false);
}

}  // namespace RTC
