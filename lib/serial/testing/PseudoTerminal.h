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
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) return;
    m_slavePath = name;
    // Kept open for the pair's lifetime: it watches the slave's receive
    // buffer and keeps the slave's settings alive between openings.
    m_probe = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (m_probe < 0 || fstat(m_probe, &st) != 0) return;
    m_slaveDevice = st.st_rdev;
    termios tio;
    if (tcgetattr(m_probe, &tio) != 0) return;
    cfmakeraw(&tio);
    if (tcsetattr(m_probe, TCSANOW, &tio) != 0) return;
    m_ok = true;
  }
  ~PseudoTerminal() {
    closeMaster();
    if (m_probe >= 0) close(m_probe);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return m_ok; }
  const std::string& slavePath() const { return m_slavePath; }
  int master() const { return m_master; }
  int probe() const { return m_probe; }

  // Bytes that the slave has received and nobody has read yet.
  int waiting() const {
    int n = -1;
    if (ioctl(m_probe, FIONREAD, &n) != 0) return -1;
    return n;
  }

  // Sends bytes towards the slave and waits until at least `expected` bytes
  // wait there (the terminal layer passes them on asynchronously).
  bool send(const std::vector<uint8_t>& bytes, int expected) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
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
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) break;
      uint8_t buffer[4096];
      ssize_t n = read(m_master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // Whether the master has anything to read right now (after a short wait).
  bool masterHasData(int waitMs = 50) {
    pollfd p{m_master, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN) != 0;
  }

  // Unplugs the device: the slave side is hung up.
  void closeMaster() {
    if (m_master >= 0) close(m_master);
    m_master = -1;
  }

  // How many descriptors of this process refer to the slave device, the
  // probe included (by device number: a hung-up slave loses its name).
  int openCount() const {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == m_slaveDevice) ++count;
    }
    return count;
  }

 private:
  int m_master = -1;
  int m_probe = -1;
  std::string m_slavePath;
  dev_t m_slaveDevice = 0;
  bool m_ok = false;
};

// Bytes first, first + 1, ... (wrapping), to check order and content.
inline std::vector<uint8_t> sequence(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace serial_testing
