// Servants of the middleware's remote interfaces.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lateness.h"
#include "RtcRemote.hh"
#include "rtc/DataFlowComponentBase.h"
#include "rtc/ExecutionContext.h"

namespace RTC {

class Manager;

// Receives samples for one in-port from writers in other processes.
//
// Every sample refused (late, not newer, undecodable) is counted for its
// writer and the port; the first of each run of refusals of one kind from
// one writer is logged, so that a writer refused for good is seen at once
// and a burst of refusals is one line.
class InPortEndpointImpl : public POA_RtcRemote::InPortEndpoint {
 public:
  // `owner` and `port` name the in-port in messages.
  InPortEndpointImpl(std::shared_ptr<InPortSink> sink, std::string repositoryId, std::string owner = "",
                     std::string port = "in")
      : sink_(std::move(sink)),
        repositoryId_(std::move(repositoryId)),
        owner_(std::move(owner)),
        port_(std::move(port)) {}
  char* repository_id() override { return CORBA::string_dup(repositoryId_.c_str()); }
  CORBA::ULongLong attach(CORBA::ULong timeout_ms, const char* writer_name, CORBA::ULong& capacity) override;
  void detach(CORBA::ULongLong writer) override;
  RtcRemote::Delivery put(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns,
                          CORBA::Boolean little_endian, const RtcRemote::Bytes& sample) override;
  // A put whose result nobody waits for: served through put, so that
  // whatever serves put serves it too.
  void post(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns, CORBA::Boolean little_endian,
            const RtcRemote::Bytes& sample) override;
  CORBA::Boolean ping(CORBA::ULongLong writer) override;
  CORBA::Boolean confirm(CORBA::ULongLong writer, CORBA::ULongLong& last_taken) override;
  // Connections still attached when the component goes.
  void detachAll();
  const std::shared_ptr<InPortSink>& sink() const { return sink_; }

  // The writers attached, for listings: "<number> <name>" and their counts.
  struct Listed {
    std::string peer;
    std::string counts;
  };
  std::vector<Listed> writers();

 private:
  struct Writer {
    std::string name;
    unsigned timeoutMs;
    // Whether a call comes later than the writer's timeout.
    Lateness lateness;
    uint64_t taken = 0, late = 0, notNewer = 0, undecodable = 0;
    // The outcome of its last call: a refusal unlike it starts a run.
    RtcRemote::Delivery last = RtcRemote::TAKEN;
  };
  // Counts the outcome of one call of `key`; the first refusal of a run is
  // logged (outside the lock).
  void record(uint64_t key, RtcRemote::Delivery outcome, int64_t excessNs, size_t size);
  std::shared_ptr<InPortSink> sink_;
  std::string repositoryId_;
  std::string owner_;
  std::string port_;
  std::mutex mutex_;
  std::map<uint64_t, Writer> writers_;
};

class ComponentAdminImpl : public POA_RtcRemote::ComponentAdmin {
 public:
  ComponentAdminImpl(Manager& manager, DataFlowComponentBase& component, PortableServer::POA_ptr poa);
  ~ComponentAdminImpl() override;
  // Deactivates the endpoints and forgets the component; later calls are refused.
  void retire();

  char* instance_name() override;
  char* type_name() override;
  char* state() override;
  RtcRemote::PortInfos* ports() override;
  void activate() override;
  void deactivate() override;
  void reset() override;
  char* active_set() override;
  RtcRemote::Names* sets() override;
  RtcRemote::Parameters* configuration() override;
  RtcRemote::Parameters* set_values(const char* set) override;
  void set_parameter(const char* name, const char* value) override;
  void select_set(const char* name) override;
  RtcRemote::InPortEndpoint_ptr in_port(const char* name) override;
  char* connect_out(const char* out_port, RtcRemote::InPortEndpoint_ptr target, const char* peer) override;
  void disconnect_out(const char* out_port, const char* connection_id) override;
  CORBA::Object_ptr service(const char* port, const char* instance) override;

 private:
  DataFlowComponentBase& live();  // throws Refused once retired
  // Activate, deactivate or reset through the component's context; refused
  // with what became of the request when it failed or timed out.
  void request(const char* what,
               ReturnCode_t (ExecutionContext::*call)(DataFlowComponentBase*, ExecutionContext::Outcome*));
  // The servant behind `target` when it lives in this process.
  InPortEndpointImpl* localEndpoint(RtcRemote::InPortEndpoint_ptr target);
  Manager& manager_;
  DataFlowComponentBase* component_;
  std::string name_;
  PortableServer::POA_var poa_;
  std::recursive_mutex mutex_;
  std::condition_variable_any idle_;
  int requestsInFlight_ = 0;  // lifecycle requests waiting without the lock
  std::map<std::string, InPortEndpointImpl*> endpoints_;
  std::map<std::string, PortableServer::ObjectId_var> endpointIds_;
};

class ManagerAdminImpl : public POA_RtcRemote::ManagerAdmin {
 public:
  ManagerAdminImpl(Manager& manager, std::string name) : m_manager(manager), m_name(std::move(name)) {}
  char* name() override { return CORBA::string_dup(m_name.c_str()); }
  RtcRemote::Names* components() override;
  RtcRemote::ComponentAdmin_ptr component(const char* instance_name) override;
  void shutdown() override;

  // Filled by the remote layer.
  std::map<std::string, RtcRemote::ComponentAdmin_var> m_admins;
  std::mutex m_mutex;

 private:
  Manager& m_manager;
  std::string m_name;
};

}  // namespace RTC
