// A virtual X server for tests: Xvfb on a display number it picks itself,
// stopped when this goes.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

namespace support {

class XvfbDisplay {
 public:
  XvfbDisplay();   // starts the server; check running()
  ~XvfbDisplay();  // stops it
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return m_pid > 0; }
  const std::string& name() const { return m_name; }  // ":N"
  // The server goes away at once, as a crashed one does.
  void kill();
  // For failure messages: whether the server runs, else why not or its output.
  std::string status() const;

 private:
  TempFolder m_folder{"xvfb-"};  // the server's output
  pid_t m_pid = -1;
  std::string m_name;
  std::string m_error;           // why the last start failed
  mutable bool m_ended = false;  // reaped by status()
};

}  // namespace support
