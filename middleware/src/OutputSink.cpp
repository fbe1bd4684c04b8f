/*
 * Writes whole lines to a file descriptor or to a log file of bounded size. Both sinks go through
 * writeAll, which deals with partial writes and full non-blocking descriptors. FileSink tracks the
 * file's size and, before a line that would pass the bound, moves the file to a ".1" name and
 * starts a new one. There is no locking here, so calls on one sink must not overlap.
 */
#include "rtc/OutputSink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace RTC {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      // No timeout: the calling thread waits until the descriptor takes data or reports an error,
      // which the next write then returns.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

FdSink::~FdSink() {
  if (m_fd >= 0) ::close(m_fd);
}

bool FdSink::write(const std::string& line) { return writeAll(m_fd, line.data(), line.size()); }

FileSink::FileSink(std::string path, uint64_t maxBytes, Format format)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_format(std::move(format)) {
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  struct stat st;
  // The file is appended to, so text from earlier runs counts towards the bound.
  if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) m_size = static_cast<uint64_t>(st.st_size);
}

FileSink::~FileSink() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string FileSink::ownLine(const std::string& text) { return m_format ? m_format(text) : text + "\n"; }

bool FileSink::write(const std::string& line) {
  // With a bound of 4096 and 4000 bytes written, a line of 96 still fits and one of 97 rotates. An
  // empty file takes a line of any length, since rotating would not help.
  if (m_size > 0 && m_size + line.size() > m_maxBytes) rotate();
  if (m_fd < 0) return false;
  if (!writeAll(m_fd, line.data(), line.size())) return false;
  m_size += line.size();
  return true;
}

void FileSink::rotate() {
  const std::string previous = m_path + ".1";
  std::string text = "the log reached " + std::to_string(m_size) + " bytes (its bound is " +
                     std::to_string(m_maxBytes) + "); the lines before this one are in " + previous;
  // rename replaces an existing ".1" file, so one older log is kept. If it fails, O_TRUNC below
  // empties the file instead, and the bound still takes effect.
  if (::rename(m_path.c_str(), previous.c_str()) != 0)
    text = "the log reached " + std::to_string(m_size) + " bytes (its bound is " + std::to_string(m_maxBytes) +
           ") and could not be moved to " + previous + " (" + std::strerror(errno) +
           "); the lines before this one are gone";
  if (m_fd >= 0) ::close(m_fd);
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
  m_size = 0;
  if (m_fd < 0) return;
  const std::string top = ownLine(text);
  // Goes straight to writeAll, because write could call rotate again.
  if (writeAll(m_fd, top.data(), top.size())) m_size = top.size();
}

}  // namespace RTC
