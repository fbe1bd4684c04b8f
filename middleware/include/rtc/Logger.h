// Component logger: one line per message, written under one process-wide
// lock to one sink (standard error or a file of bounded size), filtered by
// a threshold. Once the process's output is buffered (ProcessOutput), a
// line is queued for the sink and the caller waits for nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace RTC {

class Logger {
 public:
  enum Level { SILENT = 0, FATAL = 1, ERROR = 2, WARN = 3, INFO = 4, DEBUG = 5, TRACE = 6 };

  explicit Logger(std::string name = "") : name_(std::move(name)) {}
  void setName(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }

  // True when messages of `level` are written at the current threshold.
  static bool isAdmitted(int level);
  void write(int level, const std::string& message) const;

  void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Process-wide settings.
  static void setThreshold(int level);
  static int threshold();
  // Level from a name ("INFO", "trace") or a number; -1 when unknown.
  static int parseLevel(const std::string& text);
  // "" or "stderr" for standard error, else a file opened for appending,
  // moved to "<path>.1" whenever it would grow past `maxFileSize` bytes.
  static constexpr uint64_t kDefaultMaxFileSize = 100000000;
  static bool setSinkFile(const std::string& path, uint64_t maxFileSize = kDefaultMaxFileSize);
  // Receives every admitted message instead of the sink (tests); empty
  // function restores the sink.
  using Capture = std::function<void(int level, const std::string& name, const std::string& message)>;
  static void setCapture(Capture capture);
  // Also receives every admitted message, after the sink has it (a program
  // that shows some messages elsewhere too); empty function removes it.
  static void setTee(Capture tee);
  static const char* levelName(int level);

 private:
  std::string name_;
};

}  // namespace RTC
