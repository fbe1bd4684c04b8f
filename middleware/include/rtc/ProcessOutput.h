// The output of a program: once installed, its standard output and error
// go through pipes that a thread of its own drains into OutputBuffers,
// whose threads write to where the two streams went before; a log file
// gets a buffer of its own. Nothing that prints or logs then waits on a
// terminal, pipe or file that does not take its lines. At exit what is
// queued is written, waiting only while the outputs still take lines.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "rtc/OutputSink.h"

namespace RTC {

class ProcessOutput {
 public:
  // Once per process; later calls do nothing. Standard output becomes
  // line-buffered, so that lines arrive whole and in time.
  static void install();
  static bool installed();

  // Writes one log line (its newline included) to `file`, or to standard
  // error when null: through the buffers once installed, else at once on
  // the calling thread.
  static void writeLog(const std::shared_ptr<OutputSink>& file, const std::string& line);

  // Where standard output (1) or error (2) went before install, for a
  // child that is to write there itself; -1 when not installed.
  static int originalFd(int fd);

  // Waits until what the process has written so far is out, or until
  // nothing went out for `stall`: what a request made a component print
  // is out before the request's reply.
  static void settle(std::chrono::milliseconds stall);
};

}  // namespace RTC
