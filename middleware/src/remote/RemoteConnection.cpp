#include "RemoteConnection.h"

#include <omniORB4/omniORB.h>

#include <algorithm>
#include <chrono>

namespace RTC {
namespace {

using Clock = std::chrono::steady_clock;

// An idle connection calls this often, well inside the in-port's lease.
constexpr std::chrono::milliseconds kKeepAlive{1000};
// Probes of a stalled peer wait at least this long: every probe that
// times out leaves a request queued at the peer, so fewer is better, and
// the one in flight is answered as soon as the peer runs again.
constexpr unsigned kMinProbeMs = 1000;
// After a call failed at once (not a timeout), wait before the next one.
constexpr std::chrono::milliseconds kRetryPause{100};

// Samples up to this size may go out from the writer's thread: far below
// a socket's smallest send buffer, so that sending one never waits for
// the peer to read.
constexpr size_t kDirectBytes = 8192;

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The encoded sample as the sequence a call takes: it borrows the bytes,
// no copy.
RtcRemote::Bytes borrowed(const EncodedSample& sample) {
  const CORBA::ULong size = static_cast<CORBA::ULong>(sample.size());
  return RtcRemote::Bytes(size, size, const_cast<CORBA::Octet*>(sample.data()), false);
}

}  // namespace

RemoteConnection::RemoteConnection(RtcRemote::InPortEndpoint_ptr target, std::string peer, size_t queueLimit,
                                   unsigned timeoutMs, std::string owner, const std::string& writer)
    : target_(RtcRemote::InPortEndpoint::_duplicate(target)),
      peer_(std::move(peer)),
      owner_(std::move(owner)),
      timeoutMs_(timeoutMs == 0 ? 1 : timeoutMs) {
  omniORB::setClientCallTimeout(target_.in(), timeoutMs_);
  CORBA::ULong capacity = 1;
  writer_ = target_->attach(timeoutMs_, writer.c_str(), capacity);
  capacity_ = std::max<size_t>(1, std::min<size_t>(capacity, queueLimit == 0 ? 1 : queueLimit));
  sender_ = std::thread([this] { run(); });
}

RemoteConnection::~RemoteConnection() {
  bool detach;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    detach = alive_ && !stalled_;  // a stalled peer would only make us wait
  }
  ready_.notify_all();
  sender_.join();
  if (detach) {
    try {
      omniORB::setClientCallTimeout(target_.in(), timeoutMs_);
      target_->detach(writer_);
    } catch (const CORBA::Exception&) {
    }
  }
}

std::string RemoteConnection::counts() const {
  return "sent:" + std::to_string(sent_.load()) + " timeouts:" + std::to_string(timeouts_.load()) +
         " overflow:" + std::to_string(overflow_.load()) + " failed:" + std::to_string(failed_.load()) +
         " late:" + std::to_string(late_.load()) + " undecodable:" + std::to_string(undecodable_.load());
}

void RemoteConnection::countOverflow() {
  ++overflow_;
  // A state in-port keeps only the newest: a newer sample replacing a
  // waiting one is what it is for, counted only. A stream loses a sample.
  if (capacity_ > 1) startsRun(kOverflow);
}

bool RemoteConnection::startsRun(Run run) {
  const bool starts = (runs_ & run) == 0;
  runs_ |= run;
  return starts;
}

void RemoteConnection::logRuns(unsigned runs, size_t bytes) {
  const Logger log(owner_);
  const char* id = this->id().c_str();
  const char* peer = peer_.c_str();
  if (runs & kOverflow)
    log.warn(
        "connection %s to %s: %zu samples wait for the in-port, as many as it holds; the oldest are dropped "
        "until it takes them again (counted; logged once per run)",
        id, peer, capacity_);
  if (runs & kFailed)
    log.warn("connection %s to %s: a call failed; its sample is dropped (counted; logged once per run)", id, peer);
  if (runs & kLate)
    log.warn(
        "connection %s to %s: the in-port refused a sample as later than this connection's timeout of %u ms; "
        "it is sent again (counted; logged once per run)",
        id, peer, timeoutMs_);
  if (runs & kUndecodable)
    log.error(
        "connection %s to %s: the in-port could not decode a sample of %zu bytes; dropped (counted; logged once "
        "per run)",
        id, peer, bytes);
}

bool RemoteConnection::sendEncoded(const std::shared_ptr<const EncodedSample>& cdr, bool littleEndian) {
  Sample direct;
  unsigned started = 0;
  bool wake = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return false;
    little_ = littleEndian;
    // Idle, and the peer answered the last call: the writer sends the
    // sample itself, with no thread to wake before it goes out.
    const bool idle = senderAsleep_ && waiting_.empty() && !confirming_ && answered_ && cdr->size() <= kDirectBytes;
    if (!idle) {
      const unsigned before = runs_;
      while (waiting_.size() >= capacity_) {
        waiting_.pop_front();  // state: the newer replaces it; stream: the queue is full
        countOverflow();
      }
      started = runs_ & ~before;
      waiting_.push_back(Sample{cdr, nextSeq_++});
      // While a call is in flight the sender finds the sample when it is
      // done: only a sender asleep needs waking, which costs the writer a
      // system call.
      wake = senderAsleep_;
    } else {
      direct = Sample{cdr, nextSeq_++};
      confirming_ = true;  // the call in flight, until the sender confirms it
    }
  }
  if (direct.bytes) {
    const bool sent = sendDirect(direct, littleEndian);
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent) {
      unconfirmed_ = std::move(direct);
    } else {
      // The sender makes the call as usual and learns what the failure was.
      confirming_ = false;
      waiting_.push_front(std::move(direct));
    }
  }
  if (wake) ready_.notify_one();
  if (started != 0) logRuns(started, cdr->size());  // without the lock, which the sender needs
  return true;
}

// The in-port serves post as any put, while the caller goes on once the
// request is written. (A request without a reply is not confirmed by the
// ORB: the sender asks the in-port after it.)
bool RemoteConnection::sendDirect(const Sample& sample, bool little) {
  const RtcRemote::Bytes bytes = borrowed(*sample.bytes);
  try {
    target_->post(writer_, sample.seq, monotonicNs(), little, bytes);
    return true;
  } catch (const CORBA::SystemException&) {
    return false;
  }
}

bool RemoteConnection::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

bool RemoteConnection::stalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stalled_;
}

bool RemoteConnection::sameTarget(const Connection& other) const {
  auto* remote = dynamic_cast<const RemoteConnection*>(&other);
  if (remote == nullptr) return false;
  try {
    return target_->_is_equivalent(remote->target_.in());
  } catch (const CORBA::Exception&) {
    return false;
  }
}

void RemoteConnection::fail(const char* why) {
  size_t lost;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return;
    alive_ = false;
    lost = waiting_.size();
    failed_ += lost;
    waiting_.clear();
  }
  // Logged without the lock, which a writer may be waiting for.
  if (lost == 0)
    Logger(owner_).error("connection %s to %s dropped: %s", id().c_str(), peer_.c_str(), why);
  else
    Logger(owner_).error("connection %s to %s dropped: %s; %zu samples waiting are lost", id().c_str(), peer_.c_str(),
                         why, lost);
}

void RemoteConnection::keepForRetry(Sample sample) {
  // The peer may yet take the timed-out call; if it does so late it
  // refuses it, and if it took it in time it refuses the retry as not
  // newer. Either way the sample arrives at most once.
  if (waiting_.size() >= capacity_) {
    countOverflow();  // a newer sample waits (state) or the queue is full
    return;
  }
  waiting_.push_front(std::move(sample));
}

RemoteConnection::Outcome RemoteConnection::put(const Sample& sample, bool little, RtcRemote::Delivery& delivery) {
  const RtcRemote::Bytes bytes = borrowed(*sample.bytes);
  return call(timeoutMs_, [&] {
    delivery = target_->put(writer_, sample.seq, monotonicNs(), little, bytes);
    return delivery != RtcRemote::UNKNOWN;
  });
}

RemoteConnection::Outcome RemoteConnection::ping(unsigned timeoutMs) {
  return call(timeoutMs, [&] { return target_->ping(writer_); });
}

// The sample the writer's thread sent without a reply: asked after, and
// sent again as a put unless the in-port took it. A request without a
// reply may be lost unseen (a connection that closed under it), or still
// be served when the question is answered (the ORB serves the calls of one
// connection on several threads); the put makes sure it arrives, and
// before anything newer is sent. The in-port's numbering takes it at most
// once.
RemoteConnection::Outcome RemoteConnection::confirm(const Sample& sample, bool little, RtcRemote::Delivery& delivery) {
  CORBA::ULongLong last = 0;
  const Outcome outcome = call(timeoutMs_, [&] { return target_->confirm(writer_, last); });
  delivery = RtcRemote::TAKEN;
  if (outcome != Outcome::Answered || last >= sample.seq) return outcome;
  return put(sample, little, delivery);
}

// One call to the peer and what its outcome means for the connection: a
// timeout marks the peer stalled (the caller's business), a peer that is
// gone drops the connection, and so do repeated failures of communication.
template <class Call>
RemoteConnection::Outcome RemoteConnection::call(unsigned timeoutMs, Call&& callPeer) {
  try {
    omniORB::setClientCallTimeout(target_.in(), timeoutMs);
    if (callPeer()) return Outcome::Answered;
    fail("the in-port no longer knows this connection");
  } catch (const CORBA::TIMEOUT&) {
    return Outcome::TimedOut;
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    fail("the in-port no longer exists");
  } catch (const CORBA::TRANSIENT&) {
    fail("the peer cannot be reached");
  } catch (const CORBA::COMM_FAILURE&) {
    bool giveUp;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      giveUp = ++commFailures_ >= 3;
    }
    if (giveUp) fail("communication failed repeatedly");
  } catch (const CORBA::SystemException&) {
  }
  return Outcome::Failed;
}

void RemoteConnection::run() {
  const unsigned probeMs = std::max(timeoutMs_, kMinProbeMs);
  for (;;) {
    Sample sample;
    bool haveSample = false;
    bool sentByWriter = false;
    bool probing;
    bool little;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      senderAsleep_ = true;
      // A sample the writer is sending itself is waited for, not pinged over.
      auto ready = [&] {
        return stopping_ || !alive_ || (confirming_ ? unconfirmed_.bytes != nullptr : stalled_ || !waiting_.empty());
      };
      while (!ready_.wait_for(lock, kKeepAlive, ready) && confirming_) {
      }
      senderAsleep_ = false;
      if (stopping_ || !alive_) return;
      probing = stalled_;
      if (confirming_) {
        sample = std::move(unconfirmed_);
        unconfirmed_ = Sample{};
        haveSample = sentByWriter = true;
      } else if (!stalled_ && !waiting_.empty()) {
        sample = std::move(waiting_.front());
        waiting_.pop_front();
        haveSample = true;
      }
      little = little_;
    }
    // A sample the writer sent itself: asked after. Stalled: only probes
    // until the peer answers. Idle: a keep-alive.
    RtcRemote::Delivery delivery = RtcRemote::TAKEN;
    Outcome outcome = sentByWriter ? confirm(sample, little, delivery)
                      : haveSample ? put(sample, little, delivery)
                                   : ping(probing ? probeMs : timeoutMs_);

    bool answersAgain = false, stopsAnswering = false;
    uint64_t lostWhileStalled = 0;
    unsigned started = 0;
    const size_t bytes = haveSample ? sample.bytes->size() : 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const unsigned before = runs_;
      confirming_ = false;
      switch (outcome) {
        case Outcome::Answered:
          commFailures_ = 0;
          answered_ = true;
          answersAgain = stalled_;
          stalled_ = false;
          if (answersAgain) lostWhileStalled = overflow_.load() - overflowAtStall_;
          if (!haveSample) break;
          if (delivery == RtcRemote::LATE) {
            // The in-port judged the call later than this end's timeout,
            // which did not expire here: sent again, before anything newer.
            ++late_;
            startsRun(kLate);
            keepForRetry(std::move(sample));
          } else if (delivery == RtcRemote::UNDECODABLE) {
            ++undecodable_;
            startsRun(kUndecodable);
          } else {
            ++sent_;
            // Taken: a run of refusals or failures ends; one of overflows
            // once nothing waits any more.
            runs_ &= waiting_.empty() ? 0u : static_cast<unsigned>(kOverflow);
          }
          break;
        case Outcome::TimedOut:
          answered_ = false;
          ++timeouts_;
          stopsAnswering = !stalled_;
          if (stopsAnswering) overflowAtStall_ = overflow_.load();
          stalled_ = true;
          if (haveSample) keepForRetry(std::move(sample));
          break;
        case Outcome::Failed:
          answered_ = false;
          if (haveSample) {
            ++failed_;
            if (alive_) startsRun(kFailed);  // a connection that ended has said so already
          }
          if (alive_) ready_.wait_for(lock, kRetryPause, [&] { return stopping_; });
          break;
      }
      started = runs_ & ~before;
    }
    // Logged without the lock, which a writer may be waiting for.
    if (started != 0) logRuns(started, bytes);
    if (answersAgain && lostWhileStalled > 0)
      Logger(owner_).info("connection %s: %s answers again; %llu samples were dropped at this end meanwhile (%s)",
                          id().c_str(), peer_.c_str(), static_cast<unsigned long long>(lostWhileStalled),
                          capacity_ > 1 ? "more than the in-port holds" : "each replaced by a newer one");
    else if (answersAgain)
      Logger(owner_).info("connection %s: %s answers again", id().c_str(), peer_.c_str());
    if (stopsAnswering)
      Logger(owner_).warn("connection %s: %s does not answer within %u ms; samples wait until it does", id().c_str(),
                          peer_.c_str(), timeoutMs_);
  }
}

}  // namespace RTC
