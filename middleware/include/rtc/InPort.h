// Data input port over a component's member variable.
#pragma once

#include <deque>
#include <new>
#include <mutex>

#include "rtc/Cdr.h"
#include "rtc/PortBase.h"

namespace RTC {

template <class T>
class InPort : public InPortBase {
 public:
  // A state port unless the component declares it a stream.
  InPort(const char* name, T& value, InPortKind kind = InPortKind::State)
      : InPortBase(name, typeNameOf<T>(), repositoryIdOf<T>()), value_(value) {
    setKind(kind);
  }
  // Refuses deliveries before the queue goes.
  ~InPort() override { sink()->detach(); }

  // True when a connection has brought a sample that has not been read.
  bool isNew() {
    const bool connected = connectionCount() > 0;  // outside our lock: deliveries take the sink's first
    std::lock_guard<std::mutex> lock(mutex_);
    return connected && !queue_.empty();
  }
  // True when there is no connection or no unread sample.
  bool isEmpty() {
    const bool connected = connectionCount() > 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return !connected || queue_.empty();
  }
  // Moves the oldest unread sample into the variable; false (variable
  // unchanged) when there is none.
  bool read() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    value_ = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  size_t unreadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 protected:
  bool pushValue(const void* value) override { return enqueue(*static_cast<const T*>(value)); }

  bool pushEncoded(const uint8_t* data, size_t size, bool littleEndian) override {
    T sample;
    try {
      decodeSample(data, size, littleEndian, sample);
    } catch (const CORBA::SystemException&) {
      decodeFailures_.fetch_add(1);
      return false;
    } catch (const std::bad_alloc&) {  // counts within the data, yet too much to hold
      decodeFailures_.fetch_add(1);
      return false;
    }
    return enqueue(std::move(sample));
  }

 private:
  template <class U>
  bool enqueue(U&& sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (queue_.size() >= capacity()) {
      queue_.pop_front();
      countOverflow();
    }
    queue_.emplace_back(std::forward<U>(sample));
    return true;
  }

  T& value_;
  std::mutex mutex_;
  std::deque<T> queue_;
};

}  // namespace RTC
