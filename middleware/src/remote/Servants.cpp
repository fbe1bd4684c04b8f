/*
 * Answers CORBA calls from other processes at three levels: a manager, a component and an in-port.
 * A caller gets a component's servant by name from the manager's, asks it for an in-port
 * reference, and hands that reference to connect_out of the component that has the out-port. In
 * the in-port servant, attach gives a writer its number, put checks the sample for lateness and
 * passes it to the sink, and record counts the outcome until detach or detachAll. A component
 * servant guards its component pointer with one mutex; once retire has cleared it, calls that need
 * the component are refused. Refusals reach the caller as a Refused exception with a readable
 * reason.
 */
#include "Servants.h"

#include <omniORB4/omniORB.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include "RemoteConnection.h"
#include "rtc/Logger.h"
#include "rtc/Manager.h"
#include "rtc/ProcessOutput.h"

namespace RTC {
namespace {

// Being noreturn, it lets the callers below use a pointer or iterator right after the check that
// refuses a bad one, with no return of their own.
[[noreturn]] void refuse(const std::string& why) { throw RtcRemote::Refused(why.c_str()); }

// The caller owns the result: the ORB frees it when a servant method returns it, and ports() puts
// it in a _var. Assigning a const char* to a sequence element copies the text, so `v` may go away
// afterwards.
RtcRemote::Names* toNames(const std::vector<std::string>& v) {
  auto* out = new RtcRemote::Names;
  out->length(static_cast<CORBA::ULong>(v.size()));
  for (CORBA::ULong i = 0; i < v.size(); ++i) (*out)[i] = v[i].c_str();
  return out;
}

RtcRemote::Parameters* toParameters(const std::vector<ConfigAdmin::Entry>& entries) {
  auto* out = new RtcRemote::Parameters;
  out->length(static_cast<CORBA::ULong>(entries.size()));
  for (CORBA::ULong i = 0; i < entries.size(); ++i) {
    (*out)[i].name = entries[i].name.c_str();
    (*out)[i].value = entries[i].value.c_str();
  }
  return out;
}

// A manager setting that must be a whole number from 1 to `max`; refused
// with its name and text otherwise, so the caller learns which one is bad.
unsigned long wholeSetting(const Skeln::Properties& config, const char* key, const char* fallback, unsigned long max) {
  const std::string text = config.getProperty(key, fallback);
  unsigned long value = 0;
  // At most nine digits keeps the value at or below 999999999, which fits even a 32-bit unsigned
  // long. A longer text may wrap around in the loop, but it is refused by then whatever the value.
  bool ok = !text.empty() && text.size() <= 9;
  for (char c : text) {
    if (c < '0' || c > '9')
      ok = false;
    else
      value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // With a `max` of 1000000, "64" gives 64 and "0064" does too, while "", "0", "-5", "1.5" and
  // "1000001" are refused. The range test has to come with the digit test, as a text of digits can
  // still be 0 or too large.
  if (!ok || value < 1 || value > max)
    refuse(std::string(key) + " \"" + text + "\" is not a whole number from 1 to " + std::to_string(max));
  return value;
}

const char* codeText(ReturnCode_t rc) {
  switch (rc) {
    case RTC_OK: return "ok";
    case PRECONDITION_NOT_MET: return "not in the state the request needs";
    default: return "the callback failed";
  }
}

// A writer's name as listings and log lines show it: printable, and at
// most one line of reasonable length, whatever the peer sent.
std::string shownName(const char* name) {
  std::string out;
  // Bytes outside printable ASCII turn into '?', so a line break cannot split a log line: "a",
  // newline, "b" is shown as "a?b". The cut at 128 counts bytes, and a UTF-8 letter of two bytes
  // becomes two question marks.
  for (const char* c = name; *c != '\0' && out.size() < 128; ++c) out += (*c >= 0x20 && *c < 0x7f) ? *c : '?';
  return out.empty() ? "(unnamed)" : out;
}

RtcRemote::Delivery toWire(Delivery d) {
  switch (d) {
    case Delivery::Taken: return RtcRemote::TAKEN;
    case Delivery::NotNewer: return RtcRemote::NOT_NEWER;
    case Delivery::Undecodable: return RtcRemote::UNDECODABLE;
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumeration.
    case Delivery::Unknown: break;
  }
  return RtcRemote::UNKNOWN;
}

}  // namespace

CORBA::ULongLong InPortEndpointImpl::attach(CORBA::ULong timeout_ms, const char* writer_name, CORBA::ULong& capacity) {
  // The sink's size_t is capped at the largest 32-bit value, since a plain cast would keep just
  // the low bits: 4294967296 would turn into 0 and read as a port that is gone.
  capacity = static_cast<CORBA::ULong>(std::min<size_t>(sink_->capacity(), 0xffffffffu));
  if (capacity == 0) refuse("the in-port is gone");
  // Held over both the sink's attach and the entry in writers_, so that a detachAll running at the
  // same time finds the writer in both places or in neither.
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t key = sink_->attach(true);
  // The timeout goes from milliseconds to nanoseconds, and is widened to 64 bits before the
  // multiplication: 500 ms gives 500000000, but 5000 ms gives 5000000000, more than 32 bits hold.
  writers_.emplace(key,
                   Writer{shownName(writer_name), timeout_ms, Lateness(static_cast<int64_t>(timeout_ms) * 1000000)});
  return key;
}

void InPortEndpointImpl::detach(CORBA::ULongLong writer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sink is told just when the entry was really there, so a repeated detach, or one with an
  // unknown number, does nothing.
  if (writers_.erase(writer) > 0) sink_->detach(writer);
}

RtcRemote::Delivery InPortEndpointImpl::put(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns,
                                            CORBA::Boolean little_endian, const RtcRemote::Bytes& sample) {
  // Read before the lock is taken, so that time spent waiting for other calls of this port is not
  // held against the writer.
  const int64_t arrived =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  bool late;
  int64_t excess;
  {
    // The verdict and its excess are read under one lock because they belong together: another put
    // of the same writer could otherwise run late() in between and replace the excess. The lock
    // ends before the delivery, so decoding a large sample does not hold up the other writers.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = writers_.find(writer);
    if (it == writers_.end()) return RtcRemote::UNKNOWN;
    late = it->second.lateness.late(arrived, sent_ns);
    excess = it->second.lateness.lastExcessNs();
  }
  // A call that waited at this end while the process was stopped, or behind
  // a long stall: its writer has counted it as timed out and moved on.
  RtcRemote::Delivery outcome;
  if (late) {
    sink_->refuseLate(writer);
    outcome = RtcRemote::LATE;
  } else {
    // The sink may still answer Unknown here although the writer was found above, for a detach can
    // come in between once the lock is released.
    outcome = toWire(sink_->deliverEncoded(writer, seq, sample.get_buffer(), sample.length(), little_endian));
  }
  record(writer, outcome, excess, sample.length());
  return outcome;
}

void InPortEndpointImpl::record(uint64_t key, RtcRemote::Delivery outcome, int64_t excessNs, size_t size) {
  std::string writerName;
  unsigned timeoutMs = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = writers_.find(key);
    // The entry is looked up again by key rather than kept from put, because the lock was released
    // during the delivery and a detach may have erased it.
    if (it == writers_.end()) return;  // detached meanwhile
    Writer& w = it->second;
    switch (outcome) {
      case RtcRemote::TAKEN: ++w.taken; break;
      case RtcRemote::LATE: ++w.late; break;
      case RtcRemote::NOT_NEWER: ++w.notNewer; break;
      case RtcRemote::UNDECODABLE: ++w.undecodable; break;
      default: break;
    }
    // A run starts when a refusal differs from the writer's previous outcome. For TAKEN, LATE,
    // LATE, NOT_NEWER, LATE, TAKEN the second, fourth and fifth calls start one. It must be worked
    // out before `last` is overwritten on the next line, or no run would ever start.
    const bool startsRun = outcome != RtcRemote::TAKEN && outcome != w.last;
    w.last = outcome;
    if (!startsRun) return;
    // Copied while the lock is held, since the entry may be erased as soon as it is released.
    writerName = w.name;
    timeoutMs = w.timeoutMs;
  }
  // Logged without the lock, which the other calls of the port need.
  const Logger log(owner_);
  const char* port = port_.c_str();
  const char* writer = writerName.c_str();
  switch (outcome) {
    case RtcRemote::LATE:
      log.warn(
          "in-port %s: a sample of %s came %.1f ms later than its writer's timeout of %u ms allows; refused, "
          "the writer has given up on it (counted; logged once per run of refusals)",
          port, writer, static_cast<double>(excessNs) / 1e6, timeoutMs);
      break;
    case RtcRemote::UNDECODABLE:
      log.warn(
          "in-port %s: a sample of %s (%zu bytes) does not decode: truncated, malformed, or followed by stray "
          "bytes; refused (counted; logged once per run of refusals)",
          port, writer, size);
      break;
    case RtcRemote::NOT_NEWER:
      // The resend of a sample taken already (its first call outlasted the
      // writer's timeout): nothing is lost, so only at debug level.
      log.debug("in-port %s: a sample of %s not newer than the last one taken; refused (counted)", port, writer);
      break;
    default: break;
  }
}

std::vector<InPortEndpointImpl::Listed> InPortEndpointImpl::writers() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Listed> out;
  for (const auto& w : writers_) {
    const Writer& v = w.second;
    // A writer numbered 3 and named "A0.out" is listed as "3 A0.out" with counts such as
    // "taken:120 late:2 stale:1 undecodable:0"; "stale" stands for the samples refused as not
    // newer.
    out.push_back(Listed{std::to_string(w.first) + " " + v.name,
                         "taken:" + std::to_string(v.taken) + " late:" + std::to_string(v.late) +
                             " stale:" + std::to_string(v.notNewer) + " undecodable:" + std::to_string(v.undecodable)});
  }
  return out;
}

// Refusals are counted and logged as for put, but the outcome is dropped here, so the writer does
// not hear of it, not even of UNKNOWN.
void InPortEndpointImpl::post(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns,
                              CORBA::Boolean little_endian, const RtcRemote::Bytes& sample) {
  put(writer, seq, sent_ns, little_endian, sample);
}

// ping and confirm go straight to the sink and take no lock here, so they do not wait for an
// attach or a listing.
CORBA::Boolean InPortEndpointImpl::ping(CORBA::ULongLong writer) { return sink_->renew(writer); }

CORBA::Boolean InPortEndpointImpl::confirm(CORBA::ULongLong writer, CORBA::ULongLong& last_taken) {
  // A local of the sink's own type, because CORBA::ULongLong may be a different 64-bit type that a
  // uint64_t reference cannot bind to. It starts at 0, which is what the caller gets if the sink
  // leaves it alone.
  uint64_t last = 0;
  const bool known = sink_->renew(writer, last);
  last_taken = last;
  return known;
}

void InPortEndpointImpl::detachAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& w : writers_) sink_->detach(w.first);
  writers_.clear();
}

ComponentAdminImpl::ComponentAdminImpl(Manager& manager, DataFlowComponentBase& component, PortableServer::POA_ptr poa)
    : manager_(manager),
      component_(&component),
      name_(component.getInstanceName()),
      poa_(PortableServer::POA::_duplicate(poa)) {
  for (InPortBase* in : component.inPorts()) {
    // The endpoint shares the sink and copies the names, so it keeps no pointer to the port
    // itself.
    auto* e = new InPortEndpointImpl(in->sink(), in->repositoryId(), name_, in->name());
    endpointIds_[in->name()] = poa_->activate_object(e);
    // A plain pointer without a reference of its own: it stays good because the POA holds the
    // servant, and retire() clears the map after deactivating the objects.
    endpoints_[in->name()] = e;
    e->_remove_ref();  // the POA holds it now
  }
}

ComponentAdminImpl::~ComponentAdminImpl() = default;

void ComponentAdminImpl::retire() {
  // The wait gives the mutex up and holds it again when it returns. No new request can therefore
  // start between the count reaching zero and component_ being cleared; one that comes later is
  // refused by live().
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // A lifecycle request still waiting uses the component; it ends within
  // the context's request timeout.
  idle_.wait(lock, [this] { return requestsInFlight_ == 0; });
  for (auto& e : endpoints_) {
    e.second->detachAll();
    try {
      // A failure here is ignored, so that one endpoint that cannot be deactivated does not keep
      // the others, or the component pointer, from being dealt with.
      poa_->deactivate_object(endpointIds_[e.first].in());
    } catch (const CORBA::Exception&) {
    }
  }
  endpoints_.clear();
  component_ = nullptr;
}

// Call it with mutex_ held. The reference stays good while the lock is held, or while
// requestsInFlight_ counts the caller, since retire() waits for both.
DataFlowComponentBase& ComponentAdminImpl::live() {
  if (component_ == nullptr) refuse(name_ + " is gone");
  return *component_;
}

char* ComponentAdminImpl::instance_name() { return CORBA::string_dup(name_.c_str()); }

char* ComponentAdminImpl::type_name() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CORBA::string_dup(live().getTypeName().c_str());
}

char* ComponentAdminImpl::state() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Unlike its neighbours this does not refuse after retire(): a caller polling the state gets
  // "FINALIZED" as an ordinary answer.
  return CORBA::string_dup(component_ ? toString(component_->state()) : "FINALIZED");
}

RtcRemote::PortInfos* ComponentAdminImpl::ports() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DataFlowComponentBase& c = live();
  auto* out = new RtcRemote::PortInfos;
  auto add = [&](const std::string& name, const char* dir, const std::string& type, const std::string& id,
                 long connections, const std::vector<std::string>& peers, const std::vector<std::string>& peerCounts,
                 const std::string& counts) {
    CORBA::ULong n = out->length();
    // The sequence grows first and the reference is taken afterwards, because growing may move the
    // elements and leave an earlier reference dangling.
    out->length(n + 1);
    RtcRemote::PortInfo& p = (*out)[n];
    p.name = name.c_str();
    p.direction = dir;
    p.type_name = type.c_str();
    p.repository_id = id.c_str();
    p.connections = connections;
    // The _var frees the temporary list at the end of the call; assigning it to the field copies
    // the elements, so the entry keeps its own.
    RtcRemote::Names_var names = toNames(peers);
    p.peers = names.in();
    RtcRemote::Names_var namesCounts = toNames(peerCounts);
    p.peer_counts = namesCounts.in();
    p.counts = counts.c_str();
  };
  for (InPortBase* in : c.inPorts()) {
    std::vector<std::string> peers, peerCounts;
    // The peers come from the endpoint, so they are writers attached through it. A connection made
    // by connect_out within this process feeds the sink directly and is not among them.
    auto e = endpoints_.find(in->name());
    if (e != endpoints_.end()) {
      for (const auto& w : e->second->writers()) {
        peers.push_back(w.peer);
        peerCounts.push_back(w.counts);
      }
    }
    add(in->name(), "in", in->typeName(), in->repositoryId(), in->connectionCount(), peers, peerCounts,
        in->sink()->counts());
  }
  for (OutPortBase* o : c.outPorts()) {
    std::vector<std::string> peers, peerCounts;
    for (const auto& conn : o->connections()) {
      peers.push_back(conn->id() + " " + conn->peer());
      peerCounts.push_back(conn->counts());
    }
    add(o->name(), "out", o->typeName(), o->repositoryId(), static_cast<long>(peers.size()), peers, peerCounts, "");
  }
  for (CorbaPort* s : c.servicePorts()) {
    std::vector<std::string> providers;
    std::string types;
    // A service port without providers is still listed, with an empty type and 0 connections.
    for (const auto& p : s->providers()) {
      providers.push_back(p.instance);
      types = p.typeName;
    }
    add(s->name(), "service", types, "", static_cast<long>(providers.size()), providers, {}, "");
  }
  return out;
}

void ComponentAdminImpl::request(const char* what, ReturnCode_t (ExecutionContext::*call)(DataFlowComponentBase*,
                                                                                          ExecutionContext::Outcome*)) {
  // The wait happens without the lock, so that state, configuration and
  // the other calls answer meanwhile; retire() waits for it to end.
  DataFlowComponentBase* component;
  ExecutionContext* ec;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    component = &live();
    ec = manager_.contextOf(component);
    // Raised under the same lock that fetched the component, so retire() either sees this request
    // and waits, or has already run and live() has refused.
    ++requestsInFlight_;
  }
  // Lowers the count on every way out, also when refuse() throws below; without that retire()
  // would wait forever. It lasts until the end of the function, so the component is still there
  // when the messages ask for its state.
  struct Done {
    ComponentAdminImpl* self;
    ~Done() {
      {
        std::lock_guard<std::recursive_mutex> lock(self->mutex_);
        --self->requestsInFlight_;
      }
      self->idle_.notify_all();
    }
  } done{this};
  DataFlowComponentBase& c = *component;
  ExecutionContext::Outcome outcome = ExecutionContext::Outcome::Done;
  ReturnCode_t rc = (ec->*call)(&c, &outcome);
  // What the callback printed goes out before the caller hears it is done,
  // unless the output does not take it.
  ProcessOutput::settle(std::chrono::milliseconds(50));
  const std::string head = std::string(what) + " " + name_ + ": ";
  char waited[32];
  // The timeout counts milliseconds, shown as seconds: 2500 becomes "2.5 s" and 10000 becomes "10
  // s".
  std::snprintf(waited, sizeof waited, "%g s", static_cast<double>(ec->requestTimeout().count()) / 1000.0);
  // What became of the request is settled before `rc` is looked at; the return code is used just
  // for a request that was carried out. The two refusals differ for the caller: a withdrawn
  // request may be sent again, while a pending one will still take effect.
  switch (outcome) {
    case ExecutionContext::Outcome::Withdrawn:
      refuse(head + "not started within " + waited + " (a callback of its context is still running); withdrawn, " +
             "it will not be carried out (state " + toString(c.state()) + ")");
    case ExecutionContext::Outcome::Pending:
      refuse(head + "still running after " + waited + "; pending, it completes when its callback returns (state " +
             toString(c.state()) + ")");
    case ExecutionContext::Outcome::Done: break;
  }
  if (rc != RTC_OK) refuse(head + codeText(rc) + " (state " + toString(c.state()) + ")");
}

void ComponentAdminImpl::activate() { request("activate", &ExecutionContext::activateComponent); }
void ComponentAdminImpl::deactivate() { request("deactivate", &ExecutionContext::deactivateComponent); }
void ComponentAdminImpl::reset() { request("reset", &ExecutionContext::resetComponent); }

char* ComponentAdminImpl::active_set() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CORBA::string_dup(live().configuration().activeSetName().c_str());
}

RtcRemote::Names* ComponentAdminImpl::sets() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return toNames(live().configuration().setNames());
}

RtcRemote::Parameters* ComponentAdminImpl::configuration() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return toParameters(live().configuration().current());
}

RtcRemote::Parameters* ComponentAdminImpl::set_values(const char* set) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ConfigAdmin& config = live().configuration();
  if (!config.hasSet(set)) refuse(name_ + ": no configuration set " + set);
  return toParameters(config.setValues(set));
}

void ComponentAdminImpl::set_parameter(const char* name, const char* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto requested = live().configuration().requestValue(name, value);
  // The configuration's own error text is passed on, with the component's name in front.
  if (!requested) refuse(name_ + ": " + requested.error());
}

void ComponentAdminImpl::select_set(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto requested = live().configuration().requestActiveSet(name);
  if (!requested) refuse(name_ + ": " + requested.error());
}

RtcRemote::InPortEndpoint_ptr ComponentAdminImpl::in_port(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Called for its refusal alone: the ids in endpointIds_ outlive retire(), and none may be handed
  // out after it.
  live();
  auto it = endpointIds_.find(name);
  if (it == endpointIds_.end() || endpoints_.count(name) == 0) refuse(name_ + " has no in-port " + name);
  // The _var releases this reference on return; _narrow makes one of its own, which goes to the
  // caller.
  CORBA::Object_var obj = poa_->id_to_reference(it->second.in());
  return RtcRemote::InPortEndpoint::_narrow(obj);
}

char* ComponentAdminImpl::connect_out(const char* out_port, RtcRemote::InPortEndpoint_ptr target, const char* peer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DataFlowComponentBase& c = live();
  OutPortBase* out = c.findOutPort(out_port);
  if (out == nullptr) refuse(name_ + " has no out-port " + out_port);
  if (CORBA::is_nil(target)) refuse("no in-port to connect to");
  std::string targetId;
  // Asking the target for its type is also the first test that it answers at all. The types are
  // compared before any connection is made, so a mismatch leaves nothing to undo at either end.
  try {
    CORBA::String_var id = target->repository_id();
    targetId = id.in();
  } catch (const CORBA::SystemException&) {
    refuse(std::string("the in-port ") + peer + " cannot be reached");
  }
  if (targetId != out->repositoryId())
    refuse(name_ + "." + out_port + " > " + peer + ": " + typeMismatchMessage(out->repositoryId(), targetId));
  // An in-port of this very process is fed directly, whatever tool asked
  // for the connection: a remote hop would only add a period of delay.
  if (InPortEndpointImpl* local = localEndpoint(target)) {
    auto conn = makeLocalConnection(local->sink(), peer);
    conn->setId(newConnectionId("local"));
    if (!out->addConnection(conn)) refuse(duplicateConnectionMessage(name_ + "." + out_port, peer));
    return CORBA::string_dup(conn->id().c_str());
  }
  const Skeln::Properties& config = manager_.getConfig();
  // Read just for a remote connection and on each such call, so a bad setting refuses this request
  // by name and leaves in-process connections working.
  size_t queueLimit = wholeSetting(config, "port.remote.queue_length", "64", 1000000);
  unsigned timeout = static_cast<unsigned>(wholeSetting(config, "port.remote.timeout_ms", "500", 600000));
  std::shared_ptr<RemoteConnection> conn;
  try {
    conn = std::make_shared<RemoteConnection>(target, peer, queueLimit, timeout, name_, name_ + "." + out_port);
  } catch (const RtcRemote::Refused& e) {
    refuse(std::string("the in-port ") + peer + ": " + e.reason.in());
  } catch (const CORBA::SystemException&) {
    refuse(std::string("the in-port ") + peer + " cannot be reached");
  }
  conn->setId(newConnectionId("remote"));
  if (!out->addConnection(conn)) refuse(duplicateConnectionMessage(name_ + "." + out_port, peer));
  return CORBA::string_dup(conn->id().c_str());
}

// Returns a pointer without a reference of its own, good as long as the POA keeps the servant
// active, or null for a target served elsewhere.
InPortEndpointImpl* ComponentAdminImpl::localEndpoint(RtcRemote::InPortEndpoint_ptr target) {
  try {
    PortableServer::Servant servant = poa_->reference_to_servant(target);
    auto* endpoint = dynamic_cast<InPortEndpointImpl*>(servant);
    if (endpoint != nullptr) servant->_remove_ref();  // reference_to_servant added one
    return endpoint;
  } catch (const CORBA::Exception&) {
    return nullptr;  // not an object of this process
  }
}

void ComponentAdminImpl::disconnect_out(const char* out_port, const char* connection_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  OutPortBase* out = live().findOutPort(out_port);
  if (out == nullptr) refuse(name_ + " has no out-port " + out_port);
  // The id is the text that connect_out returned, and the one ports() shows at the start of an
  // out-port's peer entry.
  if (!out->removeConnection(connection_id)) refuse(name_ + "." + out_port + " has no connection " + connection_id);
}

CORBA::Object_ptr ComponentAdminImpl::service(const char* port, const char* instance) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CorbaPort* p = live().findServicePort(port);
  if (p == nullptr) refuse(name_ + " has no service port " + port);
  // Held in a _var so that the refusal below releases it; _retn then hands the reference over to
  // the caller.
  CORBA::Object_var obj = p->providerObject(instance);
  if (CORBA::is_nil(obj)) refuse(name_ + "." + port + " provides no " + instance);
  return obj._retn();
}

RtcRemote::Names* ManagerAdminImpl::components() {
  std::vector<std::string> names;
  // The names come from the manager and not from m_admins, so component() refuses a listed name
  // for which no servant is entered there.
  for (DataFlowComponentBase* c : m_manager.components()) names.push_back(c->getInstanceName());
  return toNames(names);
}

RtcRemote::ComponentAdmin_ptr ManagerAdminImpl::component(const char* instance_name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_admins.find(instance_name);
  if (it == m_admins.end()) refuse(std::string("no component ") + instance_name);
  // The caller gets a reference of its own, and the map keeps the one it holds.
  return RtcRemote::ComponentAdmin::_duplicate(it->second.in());
}

void ManagerAdminImpl::shutdown() { m_manager.shutdown(); }

}  // namespace RTC
