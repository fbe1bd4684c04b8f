// A serial device driven through termios: raw 8N1 line at a chosen baud
// rate, opened exclusively, never as the controlling terminal and closed on
// exec. Nothing here blocks waiting for data: reads take what is waiting,
// writes wait only while the device drains its output buffer.
#pragma once

#include <cstddef>

class SerialPort {
 public:
  // Opens and sets up the device; fd is negative when either failed.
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
  // Hands all size bytes to the device, over partial writes and signals.
  // Returns size, or negative when the device failed or stopped draining.
  int Write(const void* buffer, size_t size);
  void Close();

  // Device handle, negative when the device is not open.
  int fd = -1;

 private:
  int stallTimeoutMs_ = 1000;
};
