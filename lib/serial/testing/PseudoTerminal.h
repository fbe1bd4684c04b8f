// Test support: a pseudo-terminal pair standing in for a serial device.
// The test drives the master side; the code under test opens slavePath().
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace serial_testing {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = name;
    // Kept open for the pair's lifetime: it watches the slave's receive
    // buffer and keeps the slave's settings alive between openings.
    probe_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (probe_ < 0 || fstat(probe_, &st) != 0) return;
    slaveDevice_ = st.st_rdev;
    termios tio;
    if (tcgetattr(probe_, &tio) != 0) return;
    cfmakeraw(&tio);
    if (tcsetattr(probe_, TCSANOW, &tio) != 0) return;
    ok_ = true;
  }
  ~PseudoTerminal() {
    closeMaster();
    if (probe_ >= 0) close(probe_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return ok_; }
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }
  int probe() const { return probe_; }

  // Bytes that the slave has received and nobody has read yet.
  int waiting() const {
    int n = -1;
    if (ioctl(probe_, FIONREAD, &n) != 0) return -1;
    return n;
  }

  // Sends bytes towards the slave and waits until at least `expected` bytes
  // wait there (the terminal layer passes them on asynchronously).
  bool send(const std::vector<uint8_t>& bytes, int expected) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    for (int i = 0; i < 5000; ++i) {
      if (waiting() >= expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Reads what the slave side wrote, until `count` bytes came or nothing
  // more arrives for a while.
  std::vector<uint8_t> receive(size_t count, int quietMs = 2000) {
    std::vector<uint8_t> out;
    while (out.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) break;
      uint8_t buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // Whether the master has anything to read right now (after a short wait).
  bool masterHasData(int waitMs = 50) {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN) != 0;
  }

  // Unplugs the device: the slave side is hung up.
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // How many descriptors of this process refer to the slave device, the
  // probe included (by device number: a hung-up slave loses its name).
  int openCount() const {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == slaveDevice_) ++count;
    }
    return count;
  }

 private:
  int master_ = -1;
  int probe_ = -1;
  std::string slavePath_;
  dev_t slaveDevice_ = 0;
  bool ok_ = false;
};

// Bytes first, first + 1, ... (wrapping), to check order and content.
inline std::vector<uint8_t> sequence(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace serial_testing
