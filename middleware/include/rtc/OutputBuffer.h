// Lines on their way to one output (a stream, a log file), taken from any
// thread without waiting on that output: a bounded queue that a thread of
// its own writes out. While the output does not take them, what does not
// fit is dropped and counted; once it takes lines again (or when the queue
// is written out at exit) one line in it says how many are missing, at the
// place where they are missing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rtc/OutputSink.h"

namespace RTC {

class OutputBuffer {
 public:
  // Bytes of queued lines: about a second of the motor driver's trace.
  static constexpr size_t kDefaultCapacity = 1 << 20;

  explicit OutputBuffer(std::shared_ptr<OutputSink> sink, size_t capacity = kDefaultCapacity);
  // Writes out what is queued, however long the sink takes, then ends the
  // thread. The process's own buffers are never destroyed.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Queues `line` (its newline included); false when it did not fit and
  // was dropped. Waits for nothing but the queue's lock.
  bool push(std::string line);
  // Waits until everything queued so far is written (true), or until
  // nothing went out for `stall` or `limit` has passed (false).
  bool flush(std::chrono::milliseconds stall, std::chrono::milliseconds limit);
  // Lines dropped so far: those that did not fit and those the sink failed.
  uint64_t dropped() const;
  // Whether every queued line has been written; takes no lock, so that a
  // signal handler may ask.
  bool empty() const { return m_unwritten.load() == 0; }

  // The text of the line that reports `count` missing lines.
  static std::string droppedText(uint64_t count);

 private:
  struct Entry {
    std::string line;
    uint64_t droppedBefore;  // lines missing just before this one
  };
  void run();
  bool idle() const;

  const std::shared_ptr<OutputSink> m_sink;
  const size_t m_capacity;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;      // the writer: lines to write, or the end
  std::condition_variable m_progress;  // flush: a line went out, or all did
  std::deque<Entry> m_lines;
  size_t m_bytes = 0;
  uint64_t m_pendingDrops = 0;  // missing after the last queued line
  uint64_t m_dropped = 0;
  uint64_t m_written = 0;              // lines handed to the sink, for flush's progress
  std::atomic<size_t> m_unwritten{0};  // queued, or with the sink
  bool m_writing = false;              // a line is with the sink
  bool m_sinkFailed = false;           // the last write failed: report drops with the next line
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace RTC
