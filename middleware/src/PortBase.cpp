#include "rtc/PortBase.h"

#include <algorithm>
#include <atomic>

namespace RTC {

bool InPortSink::deliverValue(const void* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_ != nullptr && port_->pushValue(value);
}

bool InPortSink::deliverEncoded(const uint8_t* data, size_t size, bool littleEndian) {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_ != nullptr && port_->pushEncoded(data, size, littleEndian);
}

void InPortSink::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  port_ = nullptr;
}

InPortBase::InPortBase(std::string name, std::string typeName, std::string repositoryId)
    : PortBase(std::move(name), std::move(typeName), std::move(repositoryId)),
      sink_(std::make_shared<InPortSink>(this)) {}

InPortBase::~InPortBase() { sink_->detach(); }

OutPortBase::~OutPortBase() { removeAllConnections(); }

void OutPortBase::addConnection(std::shared_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.push_back(std::move(connection));
}

bool OutPortBase::removeConnection(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [&](const std::shared_ptr<Connection>& c) { return c->id() == id; });
  if (it == connections_.end()) return false;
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

std::vector<std::shared_ptr<Connection>> OutPortBase::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

size_t OutPortBase::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

bool OutPortBase::writeErased(const void* value,
                              std::vector<uint8_t> (*encode)(const void*, bool)) {
  std::vector<std::shared_ptr<Connection>> targets;
  std::vector<std::shared_ptr<Connection>> dead;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    targets = connections_;
  }
  if (targets.empty()) return false;
  bool all = true;
  std::shared_ptr<const std::vector<uint8_t>> encoded;
  const bool little = true;  // our remote samples travel little-endian
  for (const auto& c : targets) {
    bool ok;
    if (c->isLocal()) {
      ok = c->sendValue(value);
    } else {
      if (!encoded) encoded = std::make_shared<const std::vector<uint8_t>>(encode(value, little));
      ok = c->sendEncoded(encoded, little);
    }
    all = all && ok;
    if (!c->alive()) dead.push_back(c);
  }
  for (const auto& c : dead) removeConnection(c->id());
  return all;
}

namespace {

class LocalConnection : public Connection {
 public:
  LocalConnection(std::shared_ptr<InPortSink> sink, std::string peer)
      : sink_(std::move(sink)), peer_(std::move(peer)) {
    sink_->connections.fetch_add(1);
  }
  ~LocalConnection() override { sink_->connections.fetch_sub(1); }
  bool isLocal() const override { return true; }
  bool sendValue(const void* value) override { return sink_->deliverValue(value); }
  std::string peer() const override { return peer_; }

 private:
  std::shared_ptr<InPortSink> sink_;
  std::string peer_;
};

std::atomic<unsigned long> nextConnectionId{1};

}  // namespace

std::string newConnectionId(const char* prefix) {
  return prefix + std::to_string(nextConnectionId.fetch_add(1));
}

std::string typeMismatchMessage(const std::string& outId, const std::string& inId) {
  return "data types differ: the out-port sends " + outId + ", the in-port takes " + inId;
}

std::shared_ptr<Connection> makeLocalConnection(InPortBase& in) {
  return std::make_shared<LocalConnection>(in.sink(), in.name());
}

bool connectPorts(OutPortBase& out, InPortBase& in, std::string* error, std::string* connectionId) {
  if (out.repositoryId() != in.repositoryId()) {
    if (error) *error = typeMismatchMessage(out.repositoryId(), in.repositoryId());
    return false;
  }
  auto c = makeLocalConnection(in);
  std::string id = newConnectionId("local");
  c->setId(id);
  out.addConnection(c);
  if (connectionId) *connectionId = id;
  return true;
}

}  // namespace RTC
