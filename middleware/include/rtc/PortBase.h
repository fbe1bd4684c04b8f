// Type-independent parts of the data ports: connections, the shared
// receiving end of an in-port and the counters every port keeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/Result.h"

namespace RTC {

class InPortBase;
class EncodedSample;

// What became of a sample handed to an in-port through a connection.
enum class Delivery {
  Taken,        // queued for the reader
  NotNewer,     // not newer than the last one taken from its connection
  Undecodable,  // it did not decode, or bytes followed its end
  Unknown,      // the connection is not attached, or the port is gone
};

// The receiving end of an in-port, shared with the connections that feed
// it so that a connection never outlives the port it delivers to.
//
// Every connection attaches and gets a key; its samples carry sequence
// numbers, and a sample is taken only when it is newer than the last one
// taken from the same connection. Older ones are counted as stale and
// never delivered, so no reader sees time go backwards, whatever order
// the transport hands them over in.
//
// The sink's lock also guards the port's queue: an in-process delivery
// takes one lock, and a read one. A remote sample is decoded outside it,
// so that a reader never waits for a decode.
class InPortSink {
 public:
  using Clock = std::chrono::steady_clock;
  // A remote writer that has sent nothing (not even a keep-alive) for this
  // long is no longer counted: its process is taken to be gone.
  static constexpr std::chrono::milliseconds kLease{5000};

  explicit InPortSink(InPortBase* port) : port_(port) {}

  // A connection starts feeding the port. Remote (leased) connections
  // count only while they keep calling.
  uint64_t attach(bool leased);
  void detach(uint64_t key);
  // A keep-alive; false when the key is unknown.
  bool renew(uint64_t key);
  // A keep-alive that also gives the number of the newest sample taken
  // from `key`.
  bool renew(uint64_t key, uint64_t& lastTaken);
  // Connections currently counted.
  int connectionCount();
  // The port's bound (0 once the port is gone).
  size_t capacity();
  // A sample of `key` refused before delivery because it came too late.
  void refuseLate(uint64_t key);
  // The port's counts for listings, e.g. "overflow:0 stale:0 late:0
  // undecodable:0" ("" once the port is gone).
  std::string counts();

  // In-process delivery: `value` points to a sample of the port's type.
  bool deliverValue(uint64_t key, uint64_t seq, const void* value);
  // Remote delivery: a CDR-encoded sample in the given byte order.
  Delivery deliverEncoded(uint64_t key, uint64_t seq, const uint8_t* data, size_t size, bool littleEndian);
  // Deliveries outside any connection (tests, fuzzing): always in order.
  bool deliverValue(const void* value);
  bool deliverEncoded(const uint8_t* data, size_t size, bool littleEndian);

  // Called by the port's destructor; later deliveries are refused, and
  // decodes under way finish first.
  void detach();

 private:
  friend class InPortBase;
  struct Link {
    uint64_t lastTaken = 0;
    bool leased = false;
    Clock::time_point seen;
  };
  // Key 0: deliveries outside any connection.
  static constexpr uint64_t kUnnumbered = 0;
  // Under mutex_: the link of `key` when `seq` may be taken from it (the
  // caller sets its lastTaken once it took the sample), null otherwise.
  Link* admit(uint64_t key, uint64_t seq);
  // Under mutex_: a keep-alive of `key`; its link, null when unknown.
  Link* renewLocked(uint64_t key);
  int connectionCountLocked();
  // Takes a decoded sample (pointing to the port's type) into the queue
  // when `seq` is still newer than what `key` delivered meanwhile.
  bool commitDecoded(uint64_t key, uint64_t seq, void* sample);

  std::mutex mutex_;
  std::condition_variable decoded_;
  InPortBase* port_;
  int decoding_ = 0;  // remote samples being decoded outside the lock
  std::map<uint64_t, Link> links_;
  Link unnumbered_;  // key 0's, never checked
  uint64_t nextKey_ = 1;
};

// One link from an out-port to an in-port.
class Connection {
 public:
  virtual ~Connection() = default;
  // Local connections take the value itself, remote ones the encoded bytes.
  virtual bool isLocal() const = 0;
  virtual bool sendValue(const void* /*value*/) { return false; }
  virtual bool sendEncoded(const std::shared_ptr<const EncodedSample>& /*cdr*/, bool /*littleEndian*/) { return false; }
  // False once the connection has failed for good (its peer is gone).
  virtual bool alive() const { return true; }
  // True when both feed the same in-port.
  virtual bool sameTarget(const Connection& other) const = 0;
  // A text naming the far end, for listings.
  virtual std::string peer() const = 0;
  // What the connection lost or refused, for listings, e.g. "sent:5
  // overflow:0 ..." ("" when it loses nothing of its own: an in-process
  // connection hands every sample to the in-port, which counts).
  virtual std::string counts() const { return ""; }
  const std::string& id() const { return id_; }
  void setId(const std::string& id) { id_ = id; }

 private:
  std::string id_;
};

class PortBase {
 public:
  PortBase(std::string name, std::string typeName, std::string repositoryId)
      : name_(std::move(name)), typeName_(std::move(typeName)), repositoryId_(std::move(repositoryId)) {}
  virtual ~PortBase() = default;
  PortBase(const PortBase&) = delete;
  PortBase& operator=(const PortBase&) = delete;

  const std::string& name() const { return name_; }
  // The struct's simple name from its type code, e.g. "TimedPose2D".
  const std::string& typeName() const { return typeName_; }
  // e.g. "IDL:Kesh/TimedPose2D:1.0"; ports connect only when these agree.
  const std::string& repositoryId() const { return repositoryId_; }
  // The component instance, for messages; set when it is created.
  const std::string& owner() const { return owner_; }
  void setOwner(const std::string& owner) { owner_ = owner; }

 private:
  std::string name_;
  std::string typeName_;
  std::string repositoryId_;
  std::string owner_;
};

// What an in-port holds between reads.
//  - State: only the newest sample counts (poses, velocities, angles,
//    torques, scans, obstacle lists, modes); a reader that reads once a
//    cycle always gets the newest, never a backlog.
//  - Stream: every sample matters (octet sequences, routes, path
//    segments); a bounded queue in written order.
enum class InPortKind { State, Stream };

class InPortBase : public PortBase {
 public:
  static constexpr size_t kStreamCapacity = 64;

  InPortBase(std::string name, std::string typeName, std::string repositoryId);
  ~InPortBase() override;

  std::shared_ptr<InPortSink> sink() const { return sink_; }
  int connectionCount() const { return sink_->connectionCount(); }

  // The component declares the kind; a deployment may set the bound
  // (`inport.<name>.buffer_length`), where 1 keeps only the newest.
  void setKind(InPortKind kind) { setCapacity(kind == InPortKind::State ? 1 : kStreamCapacity); }
  InPortKind kind() const { return capacity() == 1 ? InPortKind::State : InPortKind::Stream; }
  size_t capacity() const { return capacity_.load(); }
  void setCapacity(size_t capacity) { capacity_.store(capacity == 0 ? 1 : capacity); }

  // Unread samples a newer one replaced (state) or that fell off a full
  // queue (stream).
  uint64_t overflowCount() const { return overflow_.load(); }
  // Samples that did not decode.
  uint64_t decodeFailureCount() const { return decodeFailures_.load(); }
  // Samples refused as not newer than the last one taken from their
  // connection.
  uint64_t staleCount() const { return stale_.load(); }
  void countStale() { stale_.fetch_add(1); }
  // Remote samples refused as arriving after their writer had given up on
  // them.
  uint64_t lateCount() const { return late_.load(); }
  void countLate() { late_.fetch_add(1); }

 protected:
  friend class InPortSink;
  // The lock of the port's queue (the sink's).
  std::mutex& queueMutex() const { return sink_->mutex_; }
  // Connections counted, under queueMutex().
  int connectionCountLocked() const { return sink_->connectionCountLocked(); }
  // Under queueMutex(): copies the sample into the queue.
  virtual bool pushValue(const void* value) = 0;
  // Without the lock: decodes, then hands the sample to commitDecoded().
  virtual Delivery takeEncoded(uint64_t key, uint64_t seq, const uint8_t* data, size_t size, bool littleEndian) = 0;
  bool commitDecoded(uint64_t key, uint64_t seq, void* sample) { return sink_->commitDecoded(key, seq, sample); }
  // Under queueMutex(): moves a decoded sample into the queue.
  virtual void pushDecoded(void* sample) = 0;
  // Under queueMutex(): counts one dropped sample; the first loss of each
  // run of losses of a stream is logged.
  void countOverflow();
  // Under queueMutex(): a sample came to an empty queue, so its reader
  // has caught up, which ends a run of losses.
  void endOverflowRun() { overflowing_ = false; }

  std::atomic<uint64_t> decodeFailures_{0};

 private:
  std::atomic<uint64_t> overflow_{0};
  bool overflowing_ = false;  // under queueMutex()
  std::atomic<uint64_t> stale_{0};
  std::atomic<uint64_t> late_{0};
  std::atomic<size_t> capacity_{1};
  std::shared_ptr<InPortSink> sink_;
};

class OutPortBase : public PortBase {
 public:
  using PortBase::PortBase;
  ~OutPortBase() override;

  // False (nothing added) when a connection to the same in-port exists.
  bool addConnection(std::shared_ptr<Connection> connection);
  bool removeConnection(const std::string& id);
  void removeAllConnections();
  std::vector<std::shared_ptr<Connection>> connections() const;
  size_t connectionCount() const;

 protected:
  using Encoder = std::shared_ptr<const EncodedSample> (*)(const void* value, bool littleEndian, size_t sizeHint);
  // Sends to every connection; the value is encoded at most once, and
  // only when a remote connection needs it.
  bool writeErased(const void* value, Encoder encode);

 private:
  // Held through a write, so that the connections need no copy; a
  // connection removed is destroyed after the lock is released.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  size_t lastEncodedSize_ = 0;
};

// Connects an out-port to an in-port of the same process, giving the new
// connection's id. Refused when their repository ids differ or the two are
// connected already.
Result<std::string> connectPorts(OutPortBase& out, InPortBase& in);
// A connection that copies the value straight into the in-port's queue.
std::shared_ptr<Connection> makeLocalConnection(InPortBase& in);
std::shared_ptr<Connection> makeLocalConnection(std::shared_ptr<InPortSink> sink, std::string peer);
// A process-unique connection id starting with `prefix`.
std::string newConnectionId(const char* prefix);
// The message for ports whose types differ.
std::string typeMismatchMessage(const std::string& outId, const std::string& inId);
// The message for a second connection between the same two ports.
std::string duplicateConnectionMessage(const std::string& out, const std::string& in);
// "Owner.port", or the port's name when it has no owner yet.
std::string portLabel(const PortBase& port);

}  // namespace RTC
