// The controller's accepted command as other processes see it: a small
// record in a file mapped into memory, written by the controller of the
// process whose environment names the file in SVM_VIEW_FILE, read (and
// given faults to inject) by a test in another process. A real controller
// outlives the driver that talks to it; so does this record, which lets a
// test see what the wheels are commanded after the driver's process died.
#pragma once

#include <atomic>
#include <cstdint>

namespace svm_view {

// The watchdog: the motors stop when no command has come for this long.
constexpr int64_t kWatchdogNanos = 500000000;

// All fields are lock-free atomics, so that two processes may share them.
// A reader takes a consistent copy between two equal, even values of
// `sequence` (odd while a write is under way).
struct Record {
  std::atomic<uint64_t> sequence;
  std::atomic<int64_t> pid;            // the writing process; 0 until it writes
  std::atomic<int64_t> command[2];     // the motors' command (zero once the watchdog stopped them)
  std::atomic<int64_t> acceptedNanos;  // monotonic time of the last accepted command
  std::atomic<int64_t> changedNanos;   // since when the motors have had this command
  std::atomic<int64_t> accepted;       // commands accepted so far
  std::atomic<int64_t> watchdogStops;
  std::atomic<int64_t> stops;  // times the command went from moving to zero
  std::atomic<int64_t> lastStopNanos;
  // A fault to inject: the requester fills the three fields, then counts
  // the request up.
  std::atomic<int64_t> faultCall, faultResult, faultTimes;
  std::atomic<int64_t> faultRequests;
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the record is shared between processes");

// Maps the file (created and sized as needed); nullptr when that fails.
Record* map(const char* path);
void unmap(Record* record);

struct FaultRequest {
  int call, result, times;
};

// The controller's side; does nothing unless SVM_VIEW_FILE is set.
class Writer {
 public:
  void accepted(const int16_t command[2], int64_t nanos);
  void watchdogStopped(int64_t nanos);
  // A fault requested since the last call, if any.
  bool takeFaultRequest(FaultRequest* out);

 private:
  Record* record();
  void write(const int16_t command[2], int64_t nanos, bool accepted);
  bool m_tried = false;
  Record* m_record = nullptr;
  int64_t m_seenRequests = 0;
};

}  // namespace svm_view
