// Type-independent parts of the data ports: connections, the shared
// receiving end of an in-port and the counters every port keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {

class InPortBase;

// The receiving end of an in-port, shared with the connections that feed
// it so that a connection never outlives the port it delivers to.
class InPortSink {
 public:
  explicit InPortSink(InPortBase* port) : port_(port) {}
  // In-process delivery: `value` points to a sample of the port's type.
  bool deliverValue(const void* value);
  // Remote delivery: a CDR-encoded sample in the given byte order.
  bool deliverEncoded(const uint8_t* data, size_t size, bool littleEndian);
  // Called by the port's destructor; later deliveries are refused.
  void detach();
  std::atomic<int> connections{0};

 private:
  std::mutex mutex_;
  InPortBase* port_;
};

// One link from an out-port to an in-port.
class Connection {
 public:
  virtual ~Connection() = default;
  // Local connections take the value itself, remote ones the encoded bytes.
  virtual bool isLocal() const = 0;
  virtual bool sendValue(const void* /*value*/) { return false; }
  virtual bool sendEncoded(const std::shared_ptr<const std::vector<uint8_t>>& /*cdr*/,
                           bool /*littleEndian*/) {
    return false;
  }
  // False once the connection has failed for good (its peer is gone).
  virtual bool alive() const { return true; }
  // A text naming the far end, for listings.
  virtual std::string peer() const = 0;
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

 private:
  std::string name_;
  std::string typeName_;
  std::string repositoryId_;
};

class InPortBase : public PortBase {
 public:
  static constexpr size_t kDefaultCapacity = 64;

  InPortBase(std::string name, std::string typeName, std::string repositoryId);
  ~InPortBase() override;

  std::shared_ptr<InPortSink> sink() const { return sink_; }
  int connectionCount() const { return sink_->connections.load(); }

  // Samples dropped because the queue was full, or because they did not decode.
  uint64_t overflowCount() const { return overflow_.load(); }
  uint64_t decodeFailureCount() const { return decodeFailures_.load(); }
  size_t capacity() const { return capacity_.load(); }
  void setCapacity(size_t capacity) { capacity_.store(capacity == 0 ? 1 : capacity); }

 protected:
  friend class InPortSink;
  virtual bool pushValue(const void* value) = 0;
  virtual bool pushEncoded(const uint8_t* data, size_t size, bool littleEndian) = 0;

  std::atomic<uint64_t> overflow_{0};
  std::atomic<uint64_t> decodeFailures_{0};
  std::atomic<size_t> capacity_{kDefaultCapacity};

 private:
  std::shared_ptr<InPortSink> sink_;
};

class OutPortBase : public PortBase {
 public:
  using PortBase::PortBase;
  ~OutPortBase() override;

  void addConnection(std::shared_ptr<Connection> connection);
  bool removeConnection(const std::string& id);
  void removeAllConnections();
  std::vector<std::shared_ptr<Connection>> connections() const;
  size_t connectionCount() const;

 protected:
  // Sends to every connection; the value is encoded at most once.
  bool writeErased(const void* value,
                   std::vector<uint8_t> (*encode)(const void*, bool littleEndian));

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

// Connects an out-port to an in-port of the same process. Refused (false,
// with the reason in *error) when their repository ids differ.
bool connectPorts(OutPortBase& out, InPortBase& in, std::string* error = nullptr,
                  std::string* connectionId = nullptr);
// A connection that copies the value straight into the in-port's queue.
std::shared_ptr<Connection> makeLocalConnection(InPortBase& in);
// A process-unique connection id starting with `prefix`.
std::string newConnectionId(const char* prefix);
// The message for ports whose types differ.
std::string typeMismatchMessage(const std::string& outId, const std::string& inId);

}  // namespace RTC
