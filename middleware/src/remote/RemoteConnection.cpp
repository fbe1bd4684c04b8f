#include "RemoteConnection.h"

#include <omniORB4/omniORB.h>

namespace RTC {

RemoteConnection::RemoteConnection(RtcRemote::InPortEndpoint_ptr target, std::string peer,
                                   size_t capacity, unsigned timeoutMs, std::string owner)
    : target_(RtcRemote::InPortEndpoint::_duplicate(target)),
      peer_(std::move(peer)),
      owner_(std::move(owner)),
      capacity_(capacity == 0 ? 1 : capacity) {
  omniORB::setClientCallTimeout(target_.in(), timeoutMs);
  sender_ = std::thread([this] { run(); });
}

RemoteConnection::~RemoteConnection() {
  bool wasAlive;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wasAlive = alive_;
  }
  ready_.notify_all();
  sender_.join();
  if (wasAlive) {
    try {
      target_->detach();
    } catch (const CORBA::Exception&) {
    }
  }
}

bool RemoteConnection::sendEncoded(const std::shared_ptr<const std::vector<uint8_t>>& cdr, bool littleEndian) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return false;
    little_ = littleEndian;
    while (queue_.size() >= capacity_) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(cdr);
  }
  ready_.notify_one();
  return true;
}

bool RemoteConnection::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

uint64_t RemoteConnection::dropped() const { return dropped_.load(); }
uint64_t RemoteConnection::timeouts() const { return timeouts_.load(); }
uint64_t RemoteConnection::sent() const { return sent_.load(); }

void RemoteConnection::fail(const char* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!alive_) return;
  alive_ = false;
  queue_.clear();
  Logger(owner_).error("connection %s to %s dropped: %s", id().c_str(), peer_.c_str(), why);
}

void RemoteConnection::run() {
  for (;;) {
    std::shared_ptr<const std::vector<uint8_t>> sample;
    bool little;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || (!queue_.empty() && alive_); });
      if (stopping_) return;
      sample = std::move(queue_.front());
      queue_.pop_front();
      little = little_;
    }
    // The sequence borrows the encoded bytes: no copy.
    RtcRemote::Bytes bytes(static_cast<CORBA::ULong>(sample->size()), static_cast<CORBA::ULong>(sample->size()),
                           const_cast<CORBA::Octet*>(sample->data()), false);
    try {
      target_->put(little, bytes);
      ++sent_;
      std::lock_guard<std::mutex> lock(mutex_);
      commFailures_ = 0;
    } catch (const CORBA::TIMEOUT&) {
      ++timeouts_;  // a stopped or slow peer: drop this sample, keep the link
      ++dropped_;
    } catch (const CORBA::OBJECT_NOT_EXIST&) {
      fail("the in-port no longer exists");
    } catch (const CORBA::TRANSIENT&) {
      fail("the peer cannot be reached");
    } catch (const CORBA::COMM_FAILURE&) {
      bool giveUp;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++dropped_;
        giveUp = ++commFailures_ >= 3;
      }
      if (giveUp) fail("communication failed repeatedly");
    } catch (const CORBA::SystemException&) {
      ++dropped_;
    }
  }
}

}  // namespace RTC
