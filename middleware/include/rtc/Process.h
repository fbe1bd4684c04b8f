// Running other programs without a shell: a child process with its
// standard output in a pipe, a program run to its end, and the naming
// service (omniNames) on a free loopback port. Used by the launcher and by
// the tests that run programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace RTC {

class Process {
 public:
  // Starts `argv[0]` (a path) with the arguments; no shell. Standard error
  // goes to `stderrPath` when given, else it is inherited. Throws
  // std::runtime_error when no child could be made; a program that cannot
  // be run is a child that says so on its standard error and ends with 127.
  explicit Process(const std::vector<std::string>& argv, const std::string& stderrPath = "");
  ~Process();  // kills (SIGKILL) and reaps a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its standard output (without the newline); false at
  // end of output or when `timeoutSeconds` pass.
  bool readLine(std::string* line, double timeoutSeconds = 10);
  // Reads lines until one contains `text`; false on timeout or end.
  bool waitFor(const std::string& text, double timeoutSeconds = 10, std::string* line = nullptr);
  void signal(int sig);
  // Waits for the exit; the status as waitpid gives it, or -1 on timeout.
  int wait(double timeoutSeconds = 10);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool reaped_ = false;
};

// A free TCP port on 127.0.0.1.
int freeLoopbackPort();

// The path of the executable `name` in the first folder of $PATH that holds
// one, as a shell would find it; empty when none does.
std::string findOnPath(const std::string& name);

// The path of omniNames, found on $PATH; throws std::runtime_error saying
// so when it is not there.
std::string omniNamesPath();

// omniNames (from $PATH) on a free loopback port with its data in a
// temporary folder.
class NamingService {
 public:
  NamingService();
  ~NamingService();
  const std::string& address() const { return address_; }  // "127.0.0.1:PORT"
  int port() const { return port_; }

 private:
  int port_;
  std::string address_;
  std::string dir_;
  Process* process_ = nullptr;
};

// Runs a program to its end and returns its exit status; standard output
// and error (merged) go to *output.
int runProgram(const std::vector<std::string>& argv, std::string* output, double timeoutSeconds = 30);

}  // namespace RTC
