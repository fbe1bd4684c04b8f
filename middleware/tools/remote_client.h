// Client side of the middleware's remote interfaces, shared by the control
// tool and the launcher.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RtcRemote.hh"

namespace rtcclient {

// A request that could not be carried out; what() is one line for the user.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& line) : std::runtime_error(line) {}
};

// A bad command line (exit status 2).
class UsageError : public Failure {
 public:
  explicit UsageError(const std::string& line) : Failure(line) {}
};

class Client {
 public:
  // Initialises the ORB (call timeouts set so that no call hangs) and finds
  // the naming service at "host:port". Throws Failure.
  explicit Client(const std::string& namingAddress);
  ~Client();

  CORBA::ORB_ptr orb() { return orb_.in(); }
  RtcRemote::ComponentAdmin_ptr component(const std::string& name);
  RtcRemote::ManagerAdmin_ptr manager(const std::string& name);
  // True when the component is registered and answers.
  bool reachable(const std::string& name);
  // (id, kind) of every binding: kind "rtc" for components, "mgr" for managers.
  std::vector<std::pair<std::string, std::string>> bindings();

  // What a registered object says of itself: a component's state, "RUNNING"
  // for a manager; "GONE" when its process is gone (nothing accepts the
  // connection, or the object no longer exists there); "UNREACHABLE" when
  // it does not answer in time (a stopped or overloaded process).
  std::string probe(const std::string& id, const std::string& kind);
  // Removes the binding when it still names `obj` (a newer registration
  // under the same name is kept). True when removed.
  bool unbindIfSame(const std::string& id, const std::string& kind, CORBA::Object_ptr obj);
  // Removes every binding whose process is gone; returns "id.kind" of each.
  std::vector<std::string> prune();

  // "Comp.out" to "Comp.in"; returns the connection id.
  std::string connect(const std::string& from, const std::string& to);
  // Removes every connection from `from` to `to`; returns how many.
  int disconnect(const std::string& from, const std::string& to);

 private:
  CORBA::Object_ptr resolve(const std::string& id, const char* kind);
  std::string probeObject(CORBA::Object_ptr obj, const std::string& kind);
  CORBA::ORB_var orb_;
  CosNaming::NamingContext_var naming_;
  std::string address_;
};

// Activate, deactivate and reset wait in the component's process for their
// turn on its execution context, up to that context's request timeout
// (10 s). Calls on `obj` are given longer than that, so that the answer
// (done, withdrawn or still pending) comes back instead of a client timeout.
void allowRequestTime(CORBA::Object_ptr obj);

// Splits "Comp.port" at its last dot. Throws Failure.
void splitPort(const std::string& text, std::string* component, std::string* port);

// One line for the user about a failed remote call.
std::string describe(const CORBA::Exception& e, const std::string& namingAddress);

// Runs `body`, turning every failure into one line on stderr; returns the
// exit status: body's, 2 for a UsageError, else 1 on failure.
int reportFailures(const char* tool, const std::string& namingAddress, int (*body)(void*), void* arg);

}  // namespace rtcclient
