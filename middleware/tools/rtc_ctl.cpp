// Command-line control of components in other processes, through the
// naming service. Exit status 0 on success; otherwise one line on standard
// error and 1 (2 for a bad command line). An activate, deactivate or reset
// that timed out says whether it was withdrawn or is still pending.
#include <omniORB4/CORBA.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RtcRemote.hh"
#include "remote_client.h"

namespace {

const char* const kUsage =
    "usage: rtc-ctl [-n HOST:PORT] COMMAND ARGS...\n"
    "  list                              components and their states (GONE: its process is gone)\n"
    "  managers                          managers: RUNNING, UNREACHABLE or GONE\n"
    "  prune                             remove the entries whose process is gone\n"
    "  ports COMPONENT                   ports, type names and connections, with what each lost or refused\n"
    "  connect COMP.OUT COMP.IN          connect an out-port to an in-port\n"
    "  disconnect COMP.OUT COMP.IN       remove the connections between two ports\n"
    "  activate|deactivate|reset COMPONENT...\n"
    "                                    a request not started within 10 s is withdrawn;\n"
    "                                    one whose callback is running is reported pending\n"
    "  config COMPONENT                  the configuration sets; the active one with the values in effect\n"
    "  set COMPONENT NAME VALUE          set a parameter in the active set (checked now, applied between cycles)\n"
    "  select COMPONENT SET              choose the active configuration set\n"
    "  service COMPONENT PORT INSTANCE   print the object a service port provides\n"
    "  wait SECONDS COMPONENT...         wait until the components are registered\n"
    "  shutdown MANAGER                  shut a manager down\n"
    "The naming service is -n, else $RTC_NAMESERVER, else 127.0.0.1:2809. -h, --help: this help.\n";

using rtcclient::Client;
using rtcclient::Failure;
using rtcclient::UsageError;

// Ends the command with exit status 1; a UsageError is thrown directly where the status must be 2.
[[noreturn]] void fail(const std::string& message) { throw Failure(message); }

// Begins with "; " because it is appended to a message that is already complete.
const char kHelpHint[] = "; rtc-ctl --help lists the commands";

// The whole text must be a number: "5s" leaves a rest and "" converts nothing, so both are
// refused, while "1.5" passes. Writing the test as !(v >= 0) also refuses NaN, which a plain v < 0
// would let through. The upper bound of 86400 keeps the later conversion to milliseconds within a
// long.
double seconds(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(v >= 0) || v > 86400)
    throw UsageError("\"" + text + "\" is not a number of seconds");
  return v;
}

// Not owned: it points to the connection on the stack of main's callback and is valid only while
// run executes.
Client* client = nullptr;

// Carries out one command; a[0] is its name, so the list must not be empty, which main checks.
// Failures leave as exceptions for reportFailures to turn into a line and a status, so a normal
// return is 0. The _var variables release their references and sequences on either way out.
int run(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  // Counts the command word as well: "config" alone has size 1, less than 1 + 1, and is refused.
  // It checks a minimum only, since activate, deactivate, reset and wait take a list of any
  // length.
  auto need = [&](size_t n) {
    if (a.size() < n + 1)
      throw UsageError(cmd + " needs " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + kHelpHint);
  };
  if (cmd == "list" || cmd == "managers") {
    // GONE: the process is gone and its entry is stale (prune removes it);
    // UNREACHABLE: it did not answer in time and may still be there.
    for (const auto& b : client->bindings()) {
      // The kind is compared before probe is called, so a stale or slow entry of the other kind
      // costs no remote call.
      if ((cmd == "list" && b.second == "rtc") || (cmd == "managers" && b.second == "mgr"))
        std::printf("%s %s\n", b.first.c_str(), client->probe(b.first, b.second).c_str());
    }
  } else if (cmd == "prune") {
    for (const std::string& removed : client->prune()) std::printf("removed %s\n", removed.c_str());
  } else if (cmd == "ports") {
    need(1);
    RtcRemote::ComponentAdmin_var c = client->component(a[1]);
    RtcRemote::PortInfos_var ports = c->ports();
    // Each port, then its connections (an in-port's: its remote writers),
    // each with what it lost or refused.
    for (CORBA::ULong i = 0; i < ports->length(); ++i) {
      const RtcRemote::PortInfo& p = ports[i];
      // The separating space is printed only when there are counts, so a port without them leaves
      // no trailing blank.
      std::printf("%s %s %s connections:%ld%s%s\n", p.direction.in(), p.name.in(), p.type_name.in(),
                  static_cast<long>(p.connections), p.counts.in()[0] ? " " : "", p.counts.in());
      for (CORBA::ULong j = 0; j < p.peers.length(); ++j) {
        // peers and peer_counts are matched by index, but the second may be shorter: with 3 peers
        // and 2 counts, the third peer is printed without any.
        const char* counts = j < p.peer_counts.length() ? p.peer_counts[j].in() : "";
        std::printf("  %s%s%s\n", p.peers[j].in(), counts[0] ? " " : "", counts);
      }
    }
  } else if (cmd == "connect") {
    need(2);
    std::printf("%s\n", client->connect(a[1], a[2]).c_str());
  } else if (cmd == "disconnect") {
    need(2);
    // Removing nothing counts as a failure, so a script sees status 1 when the ports were not
    // connected.
    if (client->disconnect(a[1], a[2]) == 0) fail(a[1] + " is not connected to " + a[2]);
  } else if (cmd == "activate" || cmd == "deactivate" || cmd == "reset") {
    need(1);
    // Components are handled one by one in the order given. An exception ends the loop: those
    // before it stay changed and those after it are not tried.
    for (size_t i = 1; i < a.size(); ++i) {
      RtcRemote::ComponentAdmin_var c = client->component(a[i]);
      // Must come before the request, which can wait in the component's process for longer than
      // the ordinary call timeout.
      rtcclient::allowRequestTime(c.in());
      if (cmd == "activate")
        c->activate();
      else if (cmd == "deactivate")
        c->deactivate();
      else
        c->reset();
    }
  } else if (cmd == "config") {
    need(1);
    RtcRemote::ComponentAdmin_var c = client->component(a[1]);
    CORBA::String_var active = c->active_set();
    RtcRemote::Names_var sets = c->sets();
    std::printf("active set: %s\n", active.in());
    // The active set shows the values in effect; every other set the
    // values it holds.
    bool activeListed = false;
    auto print = [](const RtcRemote::Parameters& params) {
      for (CORBA::ULong i = 0; i < params.length(); ++i)
        std::printf("  %s: %s\n", params[i].name.in(), params[i].value.in());
    };
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
      // The active set is read through configuration() and the others through set_values(),
      // because the values in effect can differ from the values a set holds.
      if (std::strcmp(sets[i].in(), active.in()) == 0) {
        activeListed = true;
        std::printf("set %s (active, values in effect):\n", active.in());
        RtcRemote::Parameters_var params = c->configuration();
        print(params.in());
      } else {
        std::printf("set %s:\n", sets[i].in());
        RtcRemote::Parameters_var params = c->set_values(sets[i].in());
        print(params.in());
      }
    }
    // The active name need not be among the listed sets. With sets "a" and "b" and active "c", the
    // loop prints a and b, and c follows here.
    if (!activeListed) {
      std::printf("set %s (active, values in effect):\n", active.in());
      RtcRemote::Parameters_var params = c->configuration();
      print(params.in());
    }
  } else if (cmd == "set") {
    need(3);
    RtcRemote::ComponentAdmin_var c = client->component(a[1]);
    c->set_parameter(a[2].c_str(), a[3].c_str());
  } else if (cmd == "select") {
    need(2);
    RtcRemote::ComponentAdmin_var c = client->component(a[1]);
    c->select_set(a[2].c_str());
  } else if (cmd == "service") {
    need(3);
    RtcRemote::ComponentAdmin_var c = client->component(a[1]);
    CORBA::Object_var obj = c->service(a[2].c_str(), a[3].c_str());
    // The stringified reference lets another program reach the object without the naming service.
    CORBA::String_var ior = client->orb()->object_to_string(obj.in());
    std::printf("%s\n", ior.in());
  } else if (cmd == "wait") {
    need(2);
    // One deadline covers the whole list, not each component: "wait 1.5 A B" allows 1500 ms in
    // total. The steady clock keeps it unaffected by changes to the system time.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds(a[1]) * 1000));
    for (size_t i = 2; i < a.size(); ++i) {
      // Reachability is tested before the deadline, so a component that already answers passes
      // even when the time is used up, as with "wait 0".
      while (!client->reachable(a[i])) {
        if (std::chrono::steady_clock::now() > until) fail(a[i] + " did not register within " + a[1] + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  } else if (cmd == "shutdown") {
    need(1);
    RtcRemote::ManagerAdmin_var m = client->manager(a[1]);
    m->shutdown();
  } else {
    throw UsageError("unknown command " + cmd + kHelpHint);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  const char* env = std::getenv("RTC_NAMESERVER");
  // An RTC_NAMESERVER that is set but empty counts as unset. A -n on the command line replaces
  // either value, and the last one wins.
  std::string namingAddress = env && *env ? env : "127.0.0.1:2809";
  for (int i = 1; i < argc; ++i) {
    // Accepted before or after the command. A leading -n with no value after it fails this test,
    // lands in args and is refused below as an unknown argument.
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      namingAddress = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      // Later words may begin with '-', since only the first is checked for it; "set Arm gain -1"
      // thus keeps its negative value.
      args.push_back(argv[i]);
    }
  }
  if (args.empty()) {
    std::fprintf(stderr, "rtc-ctl: no command%s\n", kHelpHint);
    return 2;
  }
  // No command begins with '-': this is an option the tool does not know.
  if (args[0][0] == '-') {
    std::fprintf(stderr, "rtc-ctl: unknown argument \"%s\"\n%s", args[0].c_str(), kUsage);
    return 2;
  }
  // Carries the arguments and the address through the void pointer of reportFailures, whose
  // callback is a plain function pointer and so cannot capture them.
  struct Call {
    std::vector<std::string> args;
    std::string address;
  } call{args, namingAddress};
  return rtcclient::reportFailures(
      "rtc-ctl", namingAddress,
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        // Built inside the callback so that a failure to reach the naming service is reported like
        // any other.
        Client connection(c->address);
        client = &connection;
        int status = run(c->args);
        client = nullptr;
        return status;
      },
      &call);
}
