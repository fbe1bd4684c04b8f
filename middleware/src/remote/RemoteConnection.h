// An out-port's connection to an in-port in another process.
//
// write() only queues the encoded sample; a sender thread per connection
// makes the CORBA calls, so a slow, stopped or dead peer never blocks the
// execution thread. The queue is bounded: when full the oldest sample is
// dropped (and counted). A call that times out drops its sample; a peer
// that is gone for good marks the connection dead, and the out-port
// removes it at its next write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "RtcRemote.hh"
#include "rtc/Logger.h"
#include "rtc/PortBase.h"

namespace RTC {

class RemoteConnection : public Connection {
 public:
  RemoteConnection(RtcRemote::InPortEndpoint_ptr target, std::string peer, size_t capacity,
                   unsigned timeoutMs, std::string owner);
  ~RemoteConnection() override;

  bool isLocal() const override { return false; }
  bool sendEncoded(const std::shared_ptr<const std::vector<uint8_t>>& cdr, bool littleEndian) override;
  bool alive() const override;
  std::string peer() const override { return peer_; }

  uint64_t dropped() const;
  uint64_t timeouts() const;
  uint64_t sent() const;

 private:
  void run();
  void fail(const char* why);

  RtcRemote::InPortEndpoint_var target_;
  std::string peer_;
  std::string owner_;
  size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<const std::vector<uint8_t>>> queue_;
  bool little_ = true;
  bool alive_ = true;
  bool stopping_ = false;
  int commFailures_ = 0;
  // Counters read without the queue's lock.
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> timeouts_{0};
  std::atomic<uint64_t> sent_{0};
  std::thread sender_;
};

}  // namespace RTC
