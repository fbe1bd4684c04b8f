/*
 * Moves samples from out-ports to in-ports. A write holds the out-port's lock while it goes
 * through the connections, handing local ones the value itself and the others one shared encoding.
 * A local connection passes the value to the in-port's sink under the key it got by attaching,
 * with a sequence number that rises by one per send. The sink's mutex guards its links and its
 * pointer to the port, and a numbered sample no newer than the last one taken from that writer is
 * refused. Connections share ownership of the sink, so it can outlive the port, which cuts itself
 * off when destroyed.
 */
#include "rtc/PortBase.h"

#include <algorithm>
#include <atomic>

#include "rtc/Cdr.h"
#include "rtc/Logger.h"

namespace RTC {

// Keys come from a counter and are not reused after a detach, so late samples of a writer that
// left cannot be booked on a newer link.
uint64_t InPortSink::attach(bool leased) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t key = nextKey_++;
  Link& link = links_[key];
  link.leased = leased;
  link.seen = Clock::now();
  return key;
}

void InPortSink::detach(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  links_.erase(key);
}

bool InPortSink::renew(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return renewLocked(key) != nullptr;
}

// False means the link is gone, and lastTaken is then left untouched.
bool InPortSink::renew(uint64_t key, uint64_t& lastTaken) {
  std::lock_guard<std::mutex> lock(mutex_);
  Link* l = renewLocked(key);
  if (!l) return false;
  lastTaken = l->lastTaken;
  return true;
}

// The caller holds mutex_, and may use the returned pointer only while it does: a detach from
// another thread can erase the link.
InPortSink::Link* InPortSink::renewLocked(uint64_t key) {
  auto it = links_.find(key);
  if (it == links_.end()) return nullptr;
  it->second.seen = Clock::now();
  return &it->second;
}

int InPortSink::connectionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionCountLocked();
}

// Unleased links count for as long as they are attached, leased ones only while heard from within
// kLease. Two local links and two leased ones, one of them silent for too long, give 3. The silent
// link is not erased, so a renew brings it back into the count.
int InPortSink::connectionCountLocked() {
  int n = 0;
  bool leased = false;
  for (const auto& l : links_) {
    if (l.second.leased)
      leased = true;
    else
      ++n;
  }
  if (!leased) return n;  // no clock needed
  const Clock::time_point now = Clock::now();
  for (const auto& l : links_)
    if (l.second.leased && now - l.second.seen < kLease) ++n;
  return n;
}

size_t InPortSink::capacity() {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_ == nullptr ? 0 : port_->capacity();
}

// The port counts the late sample even when the key is no longer attached, since the result of the
// renewal is not looked at.
void InPortSink::refuseLate(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  renewLocked(key);
  if (port_ != nullptr) port_->countLate();
}

std::string InPortSink::counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (port_ == nullptr) return "";
  return "overflow:" + std::to_string(port_->overflowCount()) + " stale:" + std::to_string(port_->staleCount()) +
         " late:" + std::to_string(port_->lateCount()) + " undecodable:" + std::to_string(port_->decodeFailureCount());
}

// Decides, with mutex_ held by the caller, whether a sample may go to the port; null means no
// port, no such link, or a stale number. Gaps are accepted: after 7 was taken, 9 passes, and an 8
// arriving later is stale. lastTaken is not moved here but by the callers once the port has the
// sample.
InPortSink::Link* InPortSink::admit(uint64_t key, uint64_t seq) {
  if (port_ == nullptr) return nullptr;
  // Unnumbered samples skip the sequence check; they all carry 0 and would otherwise be compared
  // with each other.
  if (key == kUnnumbered) return &unnumbered_;
  auto it = links_.find(key);
  if (it == links_.end()) return nullptr;  // detached: its late samples go nowhere
  // Only a remote writer's lease needs the time it was last heard from.
  if (it->second.leased) it->second.seen = Clock::now();
  if (seq <= it->second.lastTaken) {
    port_->countStale();
    return nullptr;
  }
  return &it->second;
}

bool InPortSink::deliverValue(uint64_t key, uint64_t seq, const void* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Link* link = admit(key, seq);
  // A value the port does not take leaves lastTaken alone, so its number is not used up.
  if (link == nullptr || !port_->pushValue(value)) return false;
  link->lastTaken = seq;
  return true;
}

// Works in two steps so that mutex_ is free during the decode: admission here, then the port's
// takeEncoded without the lock. The port pointer stays usable in between because decoding_ holds
// back detach().
Delivery InPortSink::deliverEncoded(uint64_t key, uint64_t seq, const uint8_t* data, size_t size, bool littleEndian) {
  InPortBase* port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (admit(key, seq) == nullptr) {  // stale: not even decoded
      // A key that is still attached to a living port can only have failed on its number;
      // everything else is Unknown.
      return port_ != nullptr && links_.count(key) != 0 ? Delivery::NotNewer : Delivery::Unknown;
    }
    port = port_;
    ++decoding_;  // the port's destructor waits for this decode
  }
  // A destructor does the counting down so that it also happens when takeEncoded throws; otherwise
  // detach() would wait forever.
  struct Done {
    InPortSink* sink;
    ~Done() {
      std::lock_guard<std::mutex> lock(sink->mutex_);
      if (--sink->decoding_ == 0) sink->decoded_.notify_all();
    }
  } done{this};
  return port->takeEncoded(key, seq, data, size, littleEndian);
}

// Admission is checked again because the mutex was free during the decode. If samples 5 and 6 of
// one writer are decoded at once and 6 commits first, 5 is refused here and counted as stale. The
// port may also have detached by now, which admit reports as null too.
bool InPortSink::commitDecoded(uint64_t key, uint64_t seq, void* sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Another call of the same writer may have brought a newer one meanwhile.
  Link* link = admit(key, seq);
  if (link == nullptr) return false;
  port_->pushDecoded(sample);
  link->lastTaken = seq;
  return true;
}

bool InPortSink::deliverValue(const void* value) { return deliverValue(kUnnumbered, 0, value); }

bool InPortSink::deliverEncoded(const uint8_t* data, size_t size, bool littleEndian) {
  return deliverEncoded(kUnnumbered, 0, data, size, littleEndian) == Delivery::Taken;
}

// port_ is cleared before the wait, so no new decode can start and those under way can no longer
// commit. The wait releases mutex_, which they need in order to finish.
void InPortSink::detach() {
  std::unique_lock<std::mutex> lock(mutex_);
  port_ = nullptr;
  decoded_.wait(lock, [this] { return decoding_ == 0; });
}

InPortBase::InPortBase(std::string name, std::string typeName, std::string repositoryId)
    : PortBase(std::move(name), std::move(typeName), std::move(repositoryId)),
      sink_(std::make_shared<InPortSink>(this)) {}

InPortBase::~InPortBase() { sink_->detach(); }

void InPortBase::countOverflow() {
  // A state port replacing its unread sample is what it is for; a stream
  // of a component losing one is a fault the deployment should hear about,
  // once each time its reader falls behind. (Ports of no component, such as
  // test probes, only count.)
  const uint64_t before = overflow_.fetch_add(1);
  if (overflowing_) return;
  overflowing_ = true;
  if (kind() == InPortKind::Stream && !owner().empty())
    Logger(owner()).warn("in-port %s: queue of %zu full, the oldest samples are dropped (counted; %llu before)",
                         name().c_str(), capacity(), static_cast<unsigned long long>(before));
}

OutPortBase::~OutPortBase() { removeAllConnections(); }

// A dead connection to the same target does not stand in the way of a new one; the next write
// sorts it out.
bool OutPortBase::addConnection(std::shared_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& c : connections_)
    if (c->alive() && c->sameTarget(*connection)) return false;
  connections_.push_back(std::move(connection));
  return true;
}

bool OutPortBase::removeConnection(const std::string& id) {
  std::shared_ptr<Connection> gone;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [&](const std::shared_ptr<Connection>& c) { return c->id() == id; });
  if (it == connections_.end()) return false;
  gone = *it;
  connections_.erase(it);
  return true;
}

void OutPortBase::removeAllConnections() {
  std::vector<std::shared_ptr<Connection>> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(connections_);
  }
  // Destroyed outside the lock: a remote connection's destructor may wait
  // for its sender.
}

// The copy shares ownership, so the caller can use the connections without the lock even if they
// are removed meanwhile.
std::vector<std::shared_ptr<Connection>> OutPortBase::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

size_t OutPortBase::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

// True only if there was at least one connection and all of them took the sample; a failure does
// not keep the rest from getting it. The lock is held throughout, so concurrent writes reach every
// connection in the same order.
bool OutPortBase::writeErased(const void* value, Encoder encode) {
  std::vector<std::shared_ptr<Connection>> dead;  // destroyed after the lock
  std::shared_ptr<const EncodedSample> encoded;
  const bool little = true;  // our remote samples travel little-endian
  bool all = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (connections_.empty()) return false;
  for (size_t i = 0; i < connections_.size();) {
    Connection& c = *connections_[i];
    bool ok;
    if (c.isLocal()) {
      ok = c.sendValue(value);
    } else {
      // Encoded at the first connection that needs it and shared by the later ones; with local
      // connections only, nothing is encoded.
      if (!encoded) {
        encoded = encode(value, little, lastEncodedSize_);
        lastEncodedSize_ = encoded->size();
      }
      ok = c.sendEncoded(encoded, little);
    }
    all = all && ok;
    // The index stays put after an erase because the next connection moves into the slot: with the
    // second of three dead, the third is handled at index 1 next.
    if (c.alive()) {
      ++i;
    } else {
      dead.push_back(std::move(connections_[i]));
      connections_.erase(connections_.begin() + static_cast<long>(i));
    }
  }
  return all;
}

namespace {

// Its life is the life of one link in the sink: attached without a lease on construction, detached
// on destruction.
class LocalConnection : public Connection {
 public:
  // The attach goes through the member, since the parameter has been moved from; this relies on
  // sink_ being declared before key_.
  LocalConnection(std::shared_ptr<InPortSink> sink, std::string peer)
      : sink_(std::move(sink)), peer_(std::move(peer)), key_(sink_->attach(false)) {}
  ~LocalConnection() override { sink_->detach(key_); }
  bool isLocal() const override { return true; }
  bool sendValue(const void* value) override { return sink_->deliverValue(key_, ++seq_, value); }
  // Targets are compared by sink, not by peer name; a connection of another kind never matches.
  bool sameTarget(const Connection& other) const override {
    auto* local = dynamic_cast<const LocalConnection*>(&other);
    return local != nullptr && local->sink_ == sink_;
  }
  std::string peer() const override { return peer_; }

 private:
  std::shared_ptr<InPortSink> sink_;
  std::string peer_;
  uint64_t key_;
  uint64_t seq_ = 0;  // the out-port's lock orders the sends
};

std::atomic<unsigned long> nextConnectionId{1};

}  // namespace

// One counter serves all prefixes, so the number alone is unique within the process; the first id
// with prefix "local" is "local1".
std::string newConnectionId(const char* prefix) { return prefix + std::to_string(nextConnectionId.fetch_add(1)); }

std::string typeMismatchMessage(const std::string& outId, const std::string& inId) {
  return "data types differ: the out-port sends " + outId + ", the in-port takes " + inId;
}

std::string duplicateConnectionMessage(const std::string& out, const std::string& in) {
  return out + " is already connected to " + in + "; a second connection would deliver every sample twice";
}

std::string portLabel(const PortBase& port) {
  return port.owner().empty() ? port.name() : port.owner() + "." + port.name();
}

std::shared_ptr<Connection> makeLocalConnection(InPortBase& in) {
  return std::make_shared<LocalConnection>(in.sink(), portLabel(in));
}

std::shared_ptr<Connection> makeLocalConnection(std::shared_ptr<InPortSink> sink, std::string peer) {
  return std::make_shared<LocalConnection>(std::move(sink), std::move(peer));
}

Result<std::string> connectPorts(OutPortBase& out, InPortBase& in) {
  if (out.repositoryId() != in.repositoryId()) return Error{typeMismatchMessage(out.repositoryId(), in.repositoryId())};
  auto c = makeLocalConnection(in);
  std::string id = newConnectionId("local");
  c->setId(id);
  // On refusal c is the last owner of the new connection, so returning destroys it and detaches
  // the link it had made in the sink.
  if (!out.addConnection(c)) return Error{duplicateConnectionMessage(portLabel(out), portLabel(in))};
  return id;
}

}  // namespace RTC
