// A serial device driven through termios: raw 8N1 line at a chosen baud
// rate, opened exclusively, never as the controlling terminal and closed on
// exec. Nothing here blocks waiting for data: reads take what is waiting,
// writes wait for the device to drain only until their deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class SerialPort {
 public:
  // Opens and sets up the device; fd is negative when either failed, and
  // LastError() then says why.
  SerialPort(const char* path, int baud);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Number of received bytes waiting to be read; negative when the device
  // cannot tell (closed, unplugged).
  int GetSizeInRxBuffer();
  // Reads up to size waiting bytes without waiting for more. Returns how
  // many were read (0 when none were waiting), negative on failure.
  int Read(void* buffer, size_t size);
  // Hands all size bytes to the device, over partial writes and signals,
  // waiting for room at most until the write deadline. Returns size, or
  // negative when the device failed or took less by the deadline; LastError()
  // then tells how many bytes went out.
  int Write(const void* buffer, size_t size);
  void Close();

  // The most bytes the receive queue holds: received bytes beyond it are
  // lost, or held back by the sender. Negative when it cannot be told.
  int RxCapacity() const;
  // How long one Write may wait in all for the device to take its bytes.
  void SetWriteDeadline(std::chrono::milliseconds deadline) { m_writeDeadline = deadline; }
  std::chrono::milliseconds WriteDeadline() const { return m_writeDeadline; }

  // The last failure: device path, what was being done, and the cause.
  const std::string& LastError() const { return m_error; }
  const std::string& Path() const { return m_path; }

  // Device handle, negative when the device is not open.
  int fd = -1;

 private:
  int fail(const std::string& what);
  int failErrno(const std::string& what, int err);
  // The cause of a failed call on an open device: a hang-up or errno's text.
  std::string causeOf(int err) const;

  std::string m_path;
  std::string m_error;
  std::chrono::milliseconds m_writeDeadline{1000};
};
