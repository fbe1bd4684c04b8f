// A virtual X server for tests: Xvfb on a display number no other server
// holds, stopped when this goes.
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

  bool running() const { return pid_ > 0; }
  const std::string& name() const { return name_; }  // ":N"
  // The server goes away at once, as a crashed one does.
  void kill();
  // For failure messages: whether the server runs, else why not or its output.
  std::string status() const;

 private:
  bool start(int number);
  TempFolder folder_{"xvfb-"};  // the server's output
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;           // why the last start failed
  bool noProgram_ = false;      // Xvfb could not be run at all
  mutable bool ended_ = false;  // reaped by status()
};

}  // namespace support
