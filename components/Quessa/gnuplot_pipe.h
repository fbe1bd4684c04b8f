// The one gnuplot of the process: started on first use from a fixed path,
// without a shell, with a pipe to its standard input.
//
// A plot must never hold up or kill the planner: the pipe does not block
// (a command that does not fit is dropped), SIGPIPE is ignored so that a
// gnuplot that has gone away shows as a failed write, and once gnuplot could
// not be started or has gone away it is not started again.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "rtc/Result.h"

class GnuplotPipe {
 public:
  enum class State { NotStarted, Running, Failed };

  static GnuplotPipe& process();

  // Starts gnuplot unless that was tried before; fails unless it runs.
  RTC::Result<> start();
  // Sends the text in one piece (texts up to PIPE_BUF bytes are never cut).
  // Fails when something went wrong with this send; while gnuplot is off
  // (the failure that turned it off was told then) nothing is sent and
  // nothing is wrong.
  RTC::Result<> send(const std::string& text);
  State state();
  pid_t pid();

  // Tests only: stops a running gnuplot (closing its input and waiting for
  // it to end) and takes `program` for the next start.
  void resetForTesting(const std::string& program);

  static constexpr const char* kDefaultProgram = "/usr/bin/gnuplot";

 private:
  GnuplotPipe() = default;
  ~GnuplotPipe();
  // Closes the pipe; reaps gnuplot now when `wait`, else when it has ended.
  void stopLocked(bool wait);
  void reapLocked(bool wait);

  std::mutex m_mutex;
  std::string m_program = kDefaultProgram;
  State m_state = State::NotStarted;
  int m_fd = -1;
  pid_t m_pid = -1;
  pid_t m_unreaped = -1;
};
