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
//    out-port removes it at its next write;
//  - every sample lost at this end (overflow of the waiting queue, a
//    failed call) or refused by the in-port (late: sent again; did not
//    decode) is counted, and the first of each run of them is logged.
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
  // `owner` is the logger's name; `writer` names this end to the in-port
  // ("component.port").
  RemoteConnection(RtcRemote::InPortEndpoint_ptr target, std::string peer, size_t queueLimit, unsigned timeoutMs,
                   std::string owner, const std::string& writer = "");
  ~RemoteConnection() override;

  bool isLocal() const override { return false; }
  bool sendEncoded(const std::shared_ptr<const EncodedSample>& cdr, bool littleEndian) override;
  bool alive() const override;
  bool sameTarget(const Connection& other) const override;
  std::string peer() const override { return peer_; }
  std::string counts() const override;

  // Samples lost: overflow of the waiting queue, failed calls and samples
  // the in-port could not decode.
  uint64_t dropped() const { return overflow_.load() + failed_.load() + undecodable_.load(); }
  // A newer sample replaced a waiting one (state), or a full queue lost its
  // oldest (stream).
  uint64_t overflowed() const { return overflow_.load(); }
  uint64_t failed() const { return failed_.load(); }
  // Answered by the in-port as late (each is sent again) or undecodable.
  uint64_t refusedLate() const { return late_.load(); }
  uint64_t refusedUndecodable() const { return undecodable_.load(); }
  uint64_t timeouts() const { return timeouts_.load(); }
  // Samples the in-port answered for: taken, or not newer than one it took.
  uint64_t sent() const { return sent_.load(); }
  bool stalled() const;

 private:
  struct Sample {
    std::shared_ptr<const EncodedSample> bytes;
    uint64_t seq = 0;
  };
  enum class Outcome { Answered, TimedOut, Failed };

  // Runs of losses and refusals: the first of each is logged.
  enum Run : unsigned { kOverflow = 1, kFailed = 2, kLate = 4, kUndecodable = 8 };

  void run();
  // One call each; made on the sender thread without the lock. `delivery`:
  // what the in-port answered.
  Outcome put(const Sample& sample, bool little, RtcRemote::Delivery& delivery);
  // From the writer's thread: the sample as a request without a reply;
  // false when it could not be sent.
  bool sendDirect(const Sample& sample, bool little);
  Outcome ping(unsigned timeoutMs);
  // After a sample sent from the writer's thread: whether the in-port took
  // it, and a put of it when it did not.
  Outcome confirm(const Sample& sample, bool little, RtcRemote::Delivery& delivery);
  template <class Call>
  Outcome call(unsigned timeoutMs, Call&& callPeer);
  // Under the lock: keeps a sample whose call timed out unless a newer
  // one waits or the queue is full.
  void keepForRetry(Sample sample);
  // Under the lock: one sample lost to an overflow.
  void countOverflow();
  // Under the lock: a loss or refusal of `run`; true when it starts a run
  // (to be logged once the lock is released).
  bool startsRun(Run run);
  // Logs the start of the runs in `runs`, without the lock.
  void logRuns(unsigned runs, size_t bytes);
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
  unsigned runs_ = 0;             // the runs under way (Run bits)
  uint64_t overflowAtStall_ = 0;  // overflow_ when the peer stopped answering
  // Counters read without the lock.
  std::atomic<uint64_t> overflow_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> late_{0};
  std::atomic<uint64_t> undecodable_{0};
  std::atomic<uint64_t> timeouts_{0};
  std::atomic<uint64_t> sent_{0};
  std::thread sender_;
};

}  // namespace RTC
