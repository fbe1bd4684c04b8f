/*
 * Turns printf-style calls into timestamped lines and hands them to one output shared by the whole
 * process. A level function checks the threshold, formats its text and calls write, which checks
 * the level again and then, under the shared mutex, either gives the message to a capture callback
 * or sends the finished line to ProcessOutput and afterwards to the tee. The state is created on
 * first use and is not destroyed.
 */
#include "rtc/Logger.h"

#include <strings.h>
#include <sys/time.h>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "rtc/OutputSink.h"
#include "rtc/ProcessOutput.h"
#include "rtc/Properties.h"

namespace RTC {
namespace {

struct LoggerState {
  std::mutex mutex;
  int threshold = Logger::INFO;
  std::shared_ptr<OutputSink> file;  // null: standard error
  Logger::Capture capture;
  Logger::Capture tee;
};

LoggerState& state() {
  static LoggerState* s = new LoggerState;  // outlives every static user
  return *s;
}

std::string vformat(const char* format, va_list args) {
  // The measuring pass consumes its va_list, so it works on a copy and args stays fresh for the
  // second pass. For "a=%d" with 12 it measures 4; the buffer takes 5 to hold the terminating null
  // and is then cut back to 4.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Takes no logger lock, so a file sink can call it for its own lines while write holds the mutex.
std::string formatLine(int level, const std::string& name, const std::string& message) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  localtime_r(&tv.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char millis[24];
  std::snprintf(millis, sizeof millis, ".%03ld ", static_cast<long>(tv.tv_usec / 1000));
  return stamp + std::string(millis) + Logger::levelName(level) + ": " + name + ": " + message + "\n";
}

}  // namespace

bool Logger::isAdmitted(int level) { return level > SILENT && level <= state().threshold; }

void Logger::setThreshold(int level) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().threshold = level;
}

int Logger::threshold() { return state().threshold; }

const char* Logger::levelName(int level) {
  switch (level) {
    case FATAL: return "FATAL";
    case ERROR: return "ERROR";
    case WARN: return "WARN";
    case INFO: return "INFO";
    case DEBUG: return "DEBUG";
    case TRACE: return "TRACE";
    default: return "SILENT";
  }
}

int Logger::parseLevel(const std::string& text) {
  std::string t = Skeln::trim(text);
  for (int l = SILENT; l <= TRACE; ++l)
    if (strcasecmp(t.c_str(), levelName(l)) == 0) return l;
  if (strcasecmp(t.c_str(), "WARNING") == 0) return WARN;
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '6') return t[0] - '0';
  return -1;
}

bool Logger::setSinkFile(const std::string& path, uint64_t maxFileSize) {
  std::shared_ptr<FileSink> next;
  if (!path.empty() && path != "stderr") {
    // The file's own lines (where it was moved) read as the logger's.
    next = std::make_shared<FileSink>(path, maxFileSize,
                                      [](const std::string& text) { return formatLine(WARN, "logger", text); });
    // A file that cannot be opened leaves the current output in place. An empty path or "stderr"
    // skips the opening, and the null pointer then switches back to standard error.
    if (!next->isOpen()) return false;
  }
  LoggerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file = std::move(next);
  return true;
}

void Logger::setCapture(Capture capture) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().capture = std::move(capture);
}

void Logger::setTee(Capture tee) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().tee = std::move(tee);
}

void Logger::write(int level, const std::string& message) const {
  if (!isAdmitted(level)) return;
  LoggerState& s = state();
  // This mutex is not recursive and stays held while the capture or tee runs, so a callback that
  // logs an admitted message or calls one of the setters would deadlock.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.capture) {
    s.capture(level, name_, message);
    return;
  }
  ProcessOutput::writeLog(s.file, formatLine(level, name_, message));
  if (s.tee) s.tee(level, name_, message);
}

#define RTC_LOGGER_LEVEL_FN(fn, level)             \
  void Logger::fn(const char* format, ...) const { \
    if (!isAdmitted(level)) return;                \
    va_list args;                                  \
    va_start(args, format);                        \
    std::string text = vformat(format, args);      \
    va_end(args);                                  \
    write(level, text);                            \
  }
RTC_LOGGER_LEVEL_FN(error, ERROR)
RTC_LOGGER_LEVEL_FN(warn, WARN)
RTC_LOGGER_LEVEL_FN(info, INFO)
RTC_LOGGER_LEVEL_FN(debug, DEBUG)
RTC_LOGGER_LEVEL_FN(trace, TRACE)
#undef RTC_LOGGER_LEVEL_FN

}  // namespace RTC
