/*
 * Shares one record between processes through a mapped file. The controller's side publishes
 * accepted commands and watchdog stops through write(), which steps sequence before and after its
 * changes so that a reader can detect an incomplete one. Fault requests travel the other way,
 * noticed by takeFaultRequest() as a change in a counter. The writer maps the file on first use
 * and does nothing when SVM_VIEW_FILE is unset or empty.
 */
#include "shared_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace svm_view {

Record* map(const char* path) {
  // Opened without O_TRUNC, so a second process that maps the file keeps what the first has put
  // there.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  // A file shorter than the record reads as zeros beyond its end once sized.
  if (::ftruncate(fd, sizeof(Record)) == 0)
    p = ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<Record*>(p);
}

void unmap(Record* record) {
  if (record != nullptr) ::munmap(record, sizeof(Record));
}

Record* Writer::record() {
  // One attempt only: a failed mapping is neither retried nor reported again.
  if (m_tried) return m_record;
  m_tried = true;
  const char* path = std::getenv("SVM_VIEW_FILE");
  if (path == nullptr || *path == '\0') return nullptr;
  m_record = map(path);
  if (m_record == nullptr) {
    std::fprintf(stderr, "svm: cannot map the view file %s\n", path);
    return nullptr;
  }
  // Requests made before this moment count as seen and are not carried out.
  m_seenRequests = m_record->faultRequests.load(std::memory_order_acquire);
  return m_record;
}

void Writer::write(const int16_t command[2], int64_t nanos, bool accepted) {
  Record* r = record();
  if (r == nullptr) return;
  // A separate load and store, not an atomic increment, so this relies on one writer at a time.
  const uint64_t seq = r->sequence.load(std::memory_order_relaxed);
  r->sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  r->pid.store(::getpid(), std::memory_order_relaxed);
  bool changed = false, wasMoving = false;
  for (int i = 0; i < 2; ++i) {
    const int64_t before = r->command[i].load(std::memory_order_relaxed);
    if (before != command[i]) changed = true;
    if (before != 0) wasMoving = true;
    r->command[i].store(command[i], std::memory_order_relaxed);
  }
  // Judged by the previous command: going from {5, 0} to {0, 0} is a stop, while repeating {0, 0}
  // is not.
  if (wasMoving && command[0] == 0 && command[1] == 0) {
    r->stops.fetch_add(1, std::memory_order_relaxed);
    r->lastStopNanos.store(nanos, std::memory_order_relaxed);
  }
  // The second condition gives a first command of zero its time too, so it must be tested before
  // accepted is raised below.
  if (changed || r->accepted.load(std::memory_order_relaxed) == 0)
    r->changedNanos.store(nanos, std::memory_order_relaxed);
  if (accepted) {
    r->acceptedNanos.store(nanos, std::memory_order_relaxed);
    r->accepted.fetch_add(1, std::memory_order_relaxed);
  } else {
    r->watchdogStops.fetch_add(1, std::memory_order_relaxed);
  }
  r->sequence.store(seq + 2, std::memory_order_release);
}

void Writer::accepted(const int16_t command[2], int64_t nanos) { write(command, nanos, true); }

void Writer::watchdogStopped(int64_t nanos) {
  const int16_t stop[2] = {0, 0};
  write(stop, nanos, false);
}

bool Writer::takeFaultRequest(FaultRequest* out) {
  Record* r = record();
  if (r == nullptr) return false;
  const int64_t requests = r->faultRequests.load(std::memory_order_acquire);
  // Compares for difference only, so several requests since the last look yield one, with the
  // newest values.
  if (requests == m_seenRequests) return false;
  m_seenRequests = requests;
  out->call = static_cast<int>(r->faultCall.load(std::memory_order_relaxed));
  out->result = static_cast<int>(r->faultResult.load(std::memory_order_relaxed));
  out->times = static_cast<int>(r->faultTimes.load(std::memory_order_relaxed));
  return true;
}

}  // namespace svm_view
