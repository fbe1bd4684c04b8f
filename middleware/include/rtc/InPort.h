// Data input port over a component's member variable.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "rtc/Cdr.h"
#include "rtc/PortBase.h"

namespace RTC {

template <class T>
class InPort : public InPortBase {
 public:
  using Clock = std::chrono::steady_clock;

  // A state port unless the component declares it a stream.
  InPort(const char* name, T& value, InPortKind kind = InPortKind::State)
      : InPortBase(name, typeNameOf<T>(), repositoryIdOf<T>()), value_(value) {
    setKind(kind);
  }
  // Refuses deliveries (and waits for decodes under way) before the queue goes.
  ~InPort() override { sink()->detach(); }

  // True when a connection has brought a sample that has not been read.
  bool isNew() {
    std::lock_guard<std::mutex> lock(queueMutex());
    return count_ > 0 && connectionCountLocked() > 0;
  }
  // True when there is no connection or no unread sample.
  bool isEmpty() {
    std::lock_guard<std::mutex> lock(queueMutex());
    return count_ == 0 || connectionCountLocked() == 0;
  }
  // Moves the oldest unread sample into the variable; false (variable
  // unchanged) when there is none.
  bool read() {
    std::lock_guard<std::mutex> lock(queueMutex());
    if (count_ == 0) return false;
    value_ = std::move(ring_[head_].value);
    lastReadArrival_ = ring_[head_].arrival;
    head_ = following(head_);
    --count_;
    return true;
  }
  size_t unreadCount() {
    std::lock_guard<std::mutex> lock(queueMutex());
    return count_;
  }
  // When the sample last read arrived in this process (queued, on the
  // monotonic clock), whatever connection brought it: its age counts from
  // there, however long it waited to be read. None before the first read.
  std::optional<Clock::time_point> lastReadArrival() {
    std::lock_guard<std::mutex> lock(queueMutex());
    return lastReadArrival_;
  }

 protected:
  bool pushValue(const void* value) override {
    enqueue(*static_cast<const T*>(value));
    return true;
  }
  void pushDecoded(void* sample) override { enqueue(std::move(*static_cast<T*>(sample))); }

  Delivery takeEncoded(uint64_t key, uint64_t seq, const uint8_t* data, size_t size, bool littleEndian) override {
    T sample;
    try {
      decodeSampleInto(data, size, littleEndian, sample);
    } catch (const CORBA::SystemException&) {
      decodeFailures_.fetch_add(1);
      return Delivery::Undecodable;
    } catch (const std::bad_alloc&) {  // counts within the data, yet too much to hold
      decodeFailures_.fetch_add(1);
      return Delivery::Undecodable;
    }
    return commitDecoded(key, seq, &sample) ? Delivery::Taken : Delivery::NotNewer;
  }

 private:
  struct Slot {
    T value;
    Clock::time_point arrival;
  };
  // The queue is a ring of slots that are reused: once it has grown to
  // what the port holds, a sample of fixed size is taken without an
  // allocation. Every sample, in-process or remote, comes in here, where
  // its arrival is stamped. Under queueMutex().
  template <class U>
  void enqueue(U&& sample) {
    const size_t bound = capacity();
    if (count_ == 0) endOverflowRun();  // the reader caught up
    while (count_ >= bound) {
      head_ = following(head_);
      --count_;
      countOverflow();
    }
    if (count_ == ring_.size()) grow(bound);
    size_t at = head_ + count_;
    if (at >= ring_.size()) at -= ring_.size();
    ring_[at].value = std::forward<U>(sample);
    ring_[at].arrival = Clock::now();
    ++count_;
  }
  // Room for one more (at most the bound): the oldest goes first again.
  void grow(size_t bound) {
    std::rotate(ring_.begin(), ring_.begin() + static_cast<long>(head_), ring_.end());
    head_ = 0;
    ring_.resize(std::min(bound, std::max<size_t>(1, 2 * ring_.size())));
  }
  size_t following(size_t at) const { return at + 1 == ring_.size() ? 0 : at + 1; }

  T& value_;
  std::vector<Slot> ring_;
  std::optional<Clock::time_point> lastReadArrival_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace RTC
