#include "SerialPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

bool speed_for(int baud, speed_t* speed) {
  static const struct {
    int baud;
    speed_t speed;
  } table[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& entry : table) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// Raw 8N1, no flow control, no modem control lines, reads that never wait.
bool set_up_line(int fd, speed_t speed) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  // tcsetattr succeeds when any part took; make sure the rate did.
  termios applied;
  return tcgetattr(fd, &applied) == 0 && cfgetospeed(&applied) == speed && cfgetispeed(&applied) == speed;
}

// The line discipline that every Linux terminal starts with keeps received
// bytes in a read buffer of 4096 bytes; in raw mode it leaves one slot free,
// so at most 4095 bytes wait.
constexpr int kNttyReadBufferSize = 4096;

}  // namespace

SerialPort::SerialPort(const char* path, int baud) : m_path(path != nullptr ? path : "") {
  if (path == nullptr || *path == '\0') {
    fail("no device path given");
    return;
  }
  speed_t speed;
  if (!speed_for(baud, &speed)) {
    fail("baud rate " + std::to_string(baud) + " is not supported");
    return;
  }
  // O_NONBLOCK so that opening does not wait for a carrier and so that a
  // device that stops draining cannot hang a write.
  int handle = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    failErrno("cannot open", errno);
    return;
  }
  std::string problem;
  errno = 0;  // set_up_line may fail on a rate that did not take, with no errno
  if (!isatty(handle)) {
    problem = "not a terminal";
  } else if (ioctl(handle, TIOCEXCL) != 0) {
    problem = std::string("cannot take exclusive use: ") + std::strerror(errno);
  } else if (!set_up_line(handle, speed)) {
    problem = "cannot set the line to raw 8N1 at " + std::to_string(baud) + " baud";
    if (errno != 0) problem += std::string(": ") + std::strerror(errno);
  }
  if (!problem.empty()) {
    ::close(handle);
    fail(problem);
    return;
  }
  fd = handle;
  // A write may have to wait while a full kernel output buffer (a few
  // kilobytes) goes out at the line rate. 10 bits a byte on an 8N1 line,
  // twice that for margin. Callers with a cycle to keep set their own.
  const long drainMs = 2L * 4096 * 10 * 1000 / baud;
  m_writeDeadline = std::chrono::milliseconds(1000 + drainMs);
}

SerialPort::~SerialPort() { Close(); }

void SerialPort::Close() {
  if (fd < 0) return;
  // The exclusive flag belongs to the terminal, not to this descriptor:
  // clear it so that the next opener is not refused while someone else
  // still keeps the terminal alive.
  ioctl(fd, TIOCNXCL);
  ::close(fd);
  fd = -1;
}

int SerialPort::fail(const std::string& what) {
  m_error = m_path + ": " + what;
  return -1;
}

int SerialPort::failErrno(const std::string& what, int err) { return fail(what + ": " + causeOf(err)); }

std::string SerialPort::causeOf(int err) const {
  if (fd >= 0) {
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0)
      return std::string("the device hung up (") + std::strerror(err) + ")";
  }
  return std::strerror(err);
}

int SerialPort::GetSizeInRxBuffer() {
  if (fd < 0) return fail("not open");
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return failErrno("cannot tell how many bytes wait", errno);
  return waiting;
}

int SerialPort::RxCapacity() const {
  if (fd < 0) return -1;
  int discipline = -1;
  if (ioctl(fd, TIOCGETD, &discipline) != 0 || discipline != N_TTY) return -1;
  return kNttyReadBufferSize - 1;
}

int SerialPort::Read(void* buffer, size_t size) {
  if (fd < 0) return fail("not open");
  if (size > static_cast<size_t>(INT_MAX)) size = INT_MAX;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // nothing more waiting (or the line was hung up)
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      return failErrno("cannot read", errno);
    }
  }
  return static_cast<int>(done);
}

int SerialPort::Write(const void* buffer, size_t size) {
  if (fd < 0) return fail("not open");
  if (size > static_cast<size_t>(INT_MAX)) return fail("cannot write " + std::to_string(size) + " bytes at once");
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + m_writeDeadline;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  auto sent = [&] { return "wrote " + std::to_string(done) + " of " + std::to_string(size) + " bytes"; };
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failErrno(sent(), errno);
    // Output buffer full: wait for room until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failErrno(sent(), errno);
    if ((p.revents & POLLHUP) != 0) return fail(sent() + ": the device hung up");
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) return fail(sent() + ": the device reported an error");
  }
  if (done < size)
    return fail(sent() + ": the device took no more within " + std::to_string(m_writeDeadline.count()) + " ms");
  return static_cast<int>(size);
}
