/*
 * Reaches components and managers in other processes through the CORBA naming service. The
 * constructor sets up the ORB and the naming reference that later lookups share. A name is looked
 * up together with a kind, "rtc" or "mgr", which decides the interface its object is used through.
 * Probing and pruning work on the bindings themselves, while connecting and disconnecting go
 * through the components that own the ports. Exceptions the methods don't handle travel up to
 * reportFailures, which turns them into a message and an exit status.
 */
#include "remote_client.h"

#include <omniORB4/omniORB.h>

#include <cstdio>

namespace rtcclient {

Client::Client(const std::string& namingAddress) : address_(namingAddress) {
  int argc = 1;
  char name[] = "rtc-client";
  char* argv[] = {name, nullptr};
  orb_ = CORBA::ORB_init(argc, argv);
  // Both limits are in milliseconds and hold for the whole process. They are set ahead of _narrow,
  // which may already make a remote call.
  omniORB::setClientCallTimeout(5000);
  omniORB::setClientConnectTimeout(2000);
  CORBA::Object_var obj = orb_->string_to_object(("corbaloc::" + address_ + "/NameService").c_str());
  try {
    naming_ = CosNaming::NamingContext::_narrow(obj);
  } catch (const CORBA::SystemException&) {
    naming_ = CosNaming::NamingContext::_nil();
  }
  // Reached both when the service could not be contacted and when the object there is not a naming
  // context.
  if (CORBA::is_nil(naming_)) throw Failure("no naming service at " + address_);
}

Client::~Client() {
  // The reference is released while the ORB still exists. Errors from destroy() are dropped so
  // that they don't escape the destructor.
  naming_ = CosNaming::NamingContext::_nil();
  try {
    orb_->destroy();
  } catch (const CORBA::Exception&) {
  }
}

// The caller owns the returned reference and should hold it in a _var. Only NotFound becomes a
// Failure; other CORBA exceptions pass through.
CORBA::Object_ptr Client::resolve(const std::string& id, const char* kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = id.c_str();
  n[0].kind = kind;
  try {
    return naming_->resolve(n);
  } catch (const CosNaming::NamingContext::NotFound&) {
    throw Failure(std::string(kind[0] == 'r' ? "no component " : "no manager ") + id + " is registered");
  }
}

RtcRemote::ComponentAdmin_ptr Client::component(const std::string& name) {
  CORBA::Object_var obj = resolve(name, "rtc");
  RtcRemote::ComponentAdmin_var c = RtcRemote::ComponentAdmin::_narrow(obj);
  if (CORBA::is_nil(c)) throw Failure(name + " is not a component");
  // _retn() gives the reference to the caller; without it the _var would release it on return.
  return c._retn();
}

RtcRemote::ManagerAdmin_ptr Client::manager(const std::string& name) {
  CORBA::Object_var obj = resolve(name, "mgr");
  RtcRemote::ManagerAdmin_var m = RtcRemote::ManagerAdmin::_narrow(obj);
  if (CORBA::is_nil(m)) throw Failure(name + " is not a manager");
  return m._retn();
}

bool Client::reachable(const std::string& name) {
  try {
    RtcRemote::ComponentAdmin_var c = component(name);
    // The state itself is not used. Reading it forces a round trip, because a binding can outlive
    // the process it names.
    CORBA::String_var s = c->state();
    return true;
  } catch (const Failure&) {
  } catch (const CORBA::SystemException&) {
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> Client::bindings() {
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var it;
  // Bindings beyond the requested number would be left to the iterator, an object in the naming
  // service that has to be destroyed explicitly.
  naming_->list(100000, list.out(), it.out());
  std::vector<std::pair<std::string, std::string>> out;
  for (CORBA::ULong i = 0; i < list->length(); ++i)
    out.emplace_back(list[i].binding_name[0].id.in(), list[i].binding_name[0].kind.in());
  if (!CORBA::is_nil(it)) it->destroy();
  return out;
}

namespace {
CosNaming::Name nameOf(const std::string& id, const std::string& kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = id.c_str();
  n[0].kind = kind.c_str();
  return n;
}
}  // namespace

std::string Client::probeObject(CORBA::Object_ptr obj, const std::string& kind) {
  try {
    if (kind == "rtc") {
      // The unchecked narrow skips the remote type check, so the attribute read that follows is
      // the call whose failure gets classified.
      RtcRemote::ComponentAdmin_var c = RtcRemote::ComponentAdmin::_unchecked_narrow(obj);
      CORBA::String_var state = c->state();
      return state.in();
    }
    RtcRemote::ManagerAdmin_var m = RtcRemote::ManagerAdmin::_unchecked_narrow(obj);
    CORBA::String_var name = m->name();
    // The name only shows that the manager answers. The specific handlers below must stay ahead of
    // SystemException, their base class.
    return "RUNNING";
  } catch (const CORBA::TRANSIENT&) {
    return "GONE";
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    return "GONE";
  } catch (const CORBA::SystemException&) {
    return "UNREACHABLE";
  }
}

std::string Client::probe(const std::string& id, const std::string& kind) {
  CORBA::Object_var obj;
  try {
    obj = naming_->resolve(nameOf(id, kind));
  } catch (const CosNaming::NamingContext::NotFound&) {
    return "GONE";
  }
  return probeObject(obj.in(), kind);
}

bool Client::unbindIfSame(const std::string& id, const std::string& kind, CORBA::Object_ptr obj) {
  const CosNaming::Name name = nameOf(id, kind);
  try {
    CORBA::Object_var bound = naming_->resolve(name);
    // A restarted component may have registered again under this name, and its new binding must
    // survive.
    if (!bound->_is_equivalent(obj)) return false;
    naming_->unbind(name);
    return true;
  } catch (const CosNaming::NamingContext::NotFound&) {
    return false;
  }
}

std::vector<std::string> Client::prune() {
  std::vector<std::string> removed;
  // bindings() returns a copy, so unbinding inside the loop doesn't disturb the iteration.
  for (const auto& b : bindings()) {
    if (b.second != "rtc" && b.second != "mgr") continue;
    CORBA::Object_var obj;
    try {
      obj = naming_->resolve(nameOf(b.first, b.second));
    } catch (const CosNaming::NamingContext::NotFound&) {
      continue;
    }
    // "UNREACHABLE" entries stay, since a stopped process may resume. Passing on the probed
    // reference protects a name that was registered anew since the lookup.
    if (probeObject(obj.in(), b.second) == "GONE" && unbindIfSame(b.first, b.second, obj.in()))
      removed.push_back(b.first + "." + b.second);
  }
  return removed;
}

// Overrides the 5 s process-wide limit for this one reference.
void allowRequestTime(CORBA::Object_ptr obj) { omniORB::setClientCallTimeout(obj, 15000); }

void splitPort(const std::string& text, std::string* comp, std::string* port) {
  size_t dot = text.rfind('.');
  // "a.b.in" splits into "a.b" and "in", while ".in" and "a." are refused. The outputs are written
  // only after this check.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
    throw Failure("expected COMPONENT.PORT, got " + text);
  *comp = text.substr(0, dot);
  *port = text.substr(dot + 1);
}

std::string Client::connect(const std::string& from, const std::string& to) {
  std::string oc, op, ic, ip;
  splitPort(from, &oc, &op);
  splitPort(to, &ic, &ip);
  RtcRemote::ComponentAdmin_var out = component(oc);
  RtcRemote::ComponentAdmin_var in = component(ic);
  // The in-port's endpoint is fetched here and handed to the out-port's component, which makes the
  // connection.
  RtcRemote::InPortEndpoint_var target = in->in_port(ip.c_str());
  CORBA::String_var id = out->connect_out(op.c_str(), target.in(), to.c_str());
  return id.in();
}

int Client::disconnect(const std::string& from, const std::string& to) {
  std::string oc, op;
  splitPort(from, &oc, &op);
  RtcRemote::ComponentAdmin_var out = component(oc);
  RtcRemote::PortInfos_var ports = out->ports();
  int removed = 0;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    if (std::string(ports[i].name.in()) != op || std::string(ports[i].direction.in()) != "out") continue;
    for (CORBA::ULong j = 0; j < ports[i].peers.length(); ++j) {
      // An entry is a connection id, a space and the peer's name: "7 Arm0.in" gives id "7" and is
      // removed if `to` is "Arm0.in". The list was fetched once, so removals don't shift the
      // indexes.
      std::string entry = ports[i].peers[j].in();
      size_t space = entry.find(' ');
      if (space != std::string::npos && entry.substr(space + 1) == to) {
        out->disconnect_out(op.c_str(), entry.substr(0, space).c_str());
        ++removed;
      }
    }
  }
  return removed;
}

std::string describe(const CORBA::Exception& e, const std::string& namingAddress) {
  // _downcast gives null for another type, so the tests run in turn, and an exception none of them
  // matches is reported by its CORBA name.
  if (const auto* r = RtcRemote::Refused::_downcast(&e)) return r->reason.in();
  if (CORBA::TRANSIENT::_downcast(&e) != nullptr)
    return "naming service or component at " + namingAddress + " cannot be reached";
  if (CORBA::TIMEOUT::_downcast(&e) != nullptr) return "no answer in time (a stopped process?)";
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr) return "the object is gone (its component was deleted)";
  if (CORBA::COMM_FAILURE::_downcast(&e) != nullptr) return "the connection broke during the call (a process ended?)";
  if (CORBA::UNKNOWN::_downcast(&e) != nullptr)
    return "the remote process failed the request without saying why (CORBA UNKNOWN); see its log";
  return std::string("remote call failed: ") + e._name();
}

int reportFailures(const char* tool, const std::string& namingAddress, int (*body)(void*), void* arg) {
  try {
    return body(arg);
  } catch (const UsageError& u) {
    std::fprintf(stderr, "%s: %s\n", tool, u.what());
    return 2;
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, describe(e, namingAddress).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", tool);
  }
  return 1;
}

}  // namespace rtcclient
