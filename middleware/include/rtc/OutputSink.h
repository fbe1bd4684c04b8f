// Where an OutputBuffer's lines go: a descriptor (a terminal, a pipe, a
// file someone else opened) or a log file of bounded size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace RTC {

// Used by one thread at a time.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes `line` (its newline included) whole; false when it did not go out.
  virtual bool write(const std::string& line) = 0;
  // A line of the output's own (a count of missing lines) as it reads in
  // this sink.
  virtual std::string ownLine(const std::string& text) { return text + "\n"; }
};

// Writes to a descriptor that it owns.
class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : m_fd(fd) {}
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  bool write(const std::string& line) override;

 private:
  int m_fd;
};

// Writes `size` bytes to `fd` through interruptions and partial writes,
// waiting while a non-blocking descriptor is full; false on an error.
bool writeAll(int fd, const char* data, size_t size);

// A file opened for appending that never grows past `maxBytes`: the line
// that would take it past moves it to "<path>.1" (replacing the one there)
// and starts it again with a line that says so.
class FileSink : public OutputSink {
 public:
  // How the sink's own lines read (the log's format); plain by default.
  using Format = std::function<std::string(const std::string& text)>;
  FileSink(std::string path, uint64_t maxBytes, Format format = nullptr);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Whether the file could be opened.
  bool isOpen() const { return m_fd >= 0; }
  bool write(const std::string& line) override;
  std::string ownLine(const std::string& text) override;

 private:
  void rotate();

  const std::string m_path;
  const uint64_t m_maxBytes;
  const Format m_format;
  int m_fd = -1;
  uint64_t m_size = 0;
};

}  // namespace RTC
