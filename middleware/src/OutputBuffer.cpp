#include "rtc/OutputBuffer.h"

#include <algorithm>

namespace RTC {

OutputBuffer::OutputBuffer(std::shared_ptr<OutputSink> sink, size_t capacity)
    : m_sink(std::move(sink)), m_capacity(capacity), m_thread([this] { run(); }) {}

OutputBuffer::~OutputBuffer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

std::string OutputBuffer::droppedText(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines") +
         " dropped here: the output did not take them in time";
}

bool OutputBuffer::push(std::string line) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // One line always fits an empty queue, however long it is.
  if (!m_lines.empty() && m_bytes + line.size() > m_capacity) {
    ++m_pendingDrops;
    ++m_dropped;
    return false;
  }
  // The writer waits only on an empty queue.
  const bool wake = m_lines.empty();
  m_bytes += line.size();
  m_lines.push_back(Entry{std::move(line), m_pendingDrops});
  m_pendingDrops = 0;
  ++m_unwritten;
  lock.unlock();
  if (wake) m_wake.notify_one();
  return true;
}

uint64_t OutputBuffer::dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

bool OutputBuffer::idle() const { return m_lines.empty() && !m_writing && (m_pendingDrops == 0 || m_sinkFailed); }

bool OutputBuffer::flush(std::chrono::milliseconds stall, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(m_mutex);
  const Clock::time_point deadline = Clock::now() + limit;
  Clock::time_point progressed = Clock::now();
  uint64_t seen = m_written;
  while (!idle()) {
    const Clock::time_point until = std::min(progressed + stall, deadline);
    if (Clock::now() >= until) return false;
    m_progress.wait_until(lock, until);
    if (m_written != seen) {
      seen = m_written;
      progressed = Clock::now();
    }
  }
  return true;
}

void OutputBuffer::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Lines that did not go out are reported where they are missing: before
  // the next queued line, or after the last one.
  auto missing = [this](uint64_t count) {
    if (m_lines.empty())
      m_pendingDrops += count;
    else
      m_lines.front().droppedBefore += count;
  };
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_lines.empty() || (m_pendingDrops > 0 && !m_sinkFailed); });
    if (m_lines.empty() && (m_pendingDrops == 0 || m_sinkFailed)) break;  // stopping, and nothing left to write
    Entry entry;
    const bool queued = !m_lines.empty();
    if (queued) {
      entry = std::move(m_lines.front());
      m_lines.pop_front();
      m_bytes -= entry.line.size();
    } else {
      // Lines were dropped after the last one written: say so now that
      // the sink takes lines again.
      entry.droppedBefore = m_pendingDrops;
      m_pendingDrops = 0;
    }
    m_writing = true;
    lock.unlock();
    bool noticed = entry.droppedBefore == 0 || m_sink->write(m_sink->ownLine(droppedText(entry.droppedBefore)));
    bool written = entry.line.empty() || m_sink->write(entry.line);
    lock.lock();
    m_writing = false;
    if (!written) {
      ++m_dropped;
      missing(1);
    }
    if (!noticed) missing(entry.droppedBefore);
    // A sink that fails is tried again with the next line, not in a loop.
    m_sinkFailed = !noticed || !written;
    ++m_written;
    if (queued) --m_unwritten;
    m_progress.notify_all();
  }
  m_progress.notify_all();
}

}  // namespace RTC
