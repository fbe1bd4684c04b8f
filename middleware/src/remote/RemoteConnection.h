// An out-port's connection to an in-port in another process.
//
// write() only hands the encoded sample over; one sender thread per
// connection makes the CORBA calls, one at a time, so a slow, stopped or
// dead peer never blocks the execution thread and never piles up calls.
// (On an idle connection a small sample goes out from the writer's thread
// as a request without a reply; the sender then asks the in-port whether
// it took it, and sends it again as a put when it did not.)
//  - while a call is in flight, a newer sample replaces the waiting one
//    (the in-port keeps only the newest) or joins a bounded queue (stream);
//  - a call that times out marks the peer stalled: no sample goes out
//    until a probe is answered, and then the newest goes first;
//  - an idle connection sends a keep-alive, so that the in-port counts
//    it only while this process lives;
//  - a peer that is gone for good marks the connection dead, and the
//    out-port removes it at its next write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "RtcRemote.hh"
#include "rtc/Cdr.h"
#include "rtc/Logger.h"
#include "rtc/PortBase.h"

namespace RTC {

class RemoteConnection : public Connection {
 public:
  // Attaches to `target` (a CORBA call, made here so that a refused or
  // unreachable in-port fails the connect); throws CORBA exceptions.
  RemoteConnection(RtcRemote::InPortEndpoint_ptr target, std::string peer, size_t queueLimit, unsigned timeoutMs,
                   std::string owner);
  ~RemoteConnection() override;

  bool isLocal() const override { return false; }
  bool sendEncoded(const std::shared_ptr<const EncodedSample>& cdr, bool littleEndian) override;
  bool alive() const override;
  bool sameTarget(const Connection& other) const override;
  std::string peer() const override { return peer_; }

  uint64_t dropped() const { return dropped_.load(); }
  uint64_t timeouts() const { return timeouts_.load(); }
  uint64_t sent() const { return sent_.load(); }
  bool stalled() const;

 private:
  struct Sample {
    std::shared_ptr<const EncodedSample> bytes;
    uint64_t seq = 0;
  };
  enum class Outcome { Answered, TimedOut, Failed };

  void run();
  // One call each; made on the sender thread without the lock.
  Outcome put(const Sample& sample, bool little);
  // From the writer's thread: the sample as a request without a reply;
  // false when it could not be sent.
  bool sendDirect(const Sample& sample, bool little);
  Outcome ping(unsigned timeoutMs);
  // After a sample sent from the writer's thread: whether the in-port took
  // it, and a put of it when it did not.
  Outcome confirm(const Sample& sample, bool little);
  template <class Call>
  Outcome call(unsigned timeoutMs, Call&& callPeer);
  // Under the lock: keeps a sample whose call timed out unless a newer
  // one waits or the queue is full.
  void keepForRetry(Sample sample);
  void fail(const char* why);

  RtcRemote::InPortEndpoint_var target_;
  std::string peer_;
  std::string owner_;
  unsigned timeoutMs_;
  uint64_t writer_ = 0;
  size_t capacity_ = 1;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Sample> waiting_;
  uint64_t nextSeq_ = 1;
  bool little_ = true;
  bool alive_ = true;
  bool stalled_ = false;
  bool stopping_ = false;
  bool senderAsleep_ = false;  // waiting for a sample
  // The last call of the sender was answered: not stalled, and with the
  // sender asleep, no failure of communication since.
  bool answered_ = false;
  // A sample the writer's thread sent itself, until the sender has
  // confirmed that the peer answers behind it (one call in flight).
  bool confirming_ = false;
  Sample unconfirmed_;
  int commFailures_ = 0;
  // Counters read without the lock.
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> timeouts_{0};
  std::atomic<uint64_t> sent_{0};
  std::thread sender_;
};

}  // namespace RTC
