// Command-line control of components in other processes, through the
// naming service. Exit status 0 on success; otherwise one line on standard
// error and 1 (2 for a bad command line).
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <omniORB4/omniORB.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RtcRemote.hh"

namespace {

const char* const kUsage =
    "usage: rtc-ctl [-n HOST:PORT] COMMAND ARGS...\n"
    "  list                              components and their states\n"
    "  managers                          managers\n"
    "  ports COMPONENT                   ports, type names and connections\n"
    "  connect COMP.OUT COMP.IN          connect an out-port to an in-port\n"
    "  disconnect COMP.OUT COMP.IN       remove the connections between two ports\n"
    "  activate|deactivate|reset COMPONENT...\n"
    "  config COMPONENT                  active set and parameter values\n"
    "  set COMPONENT NAME VALUE          set a parameter (applied between cycles)\n"
    "  select COMPONENT SET              choose the active configuration set\n"
    "  service COMPONENT PORT INSTANCE   print the object a service port provides\n"
    "  wait SECONDS COMPONENT...         wait until the components are registered\n"
    "  shutdown MANAGER                  shut a manager down\n"
    "The naming service is -n, else $RTC_NAMESERVER, else 127.0.0.1:2809.\n";

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

CosNaming::NamingContext_var naming;
std::string namingAddress;

CORBA::Object_ptr resolve(const std::string& id, const char* kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = id.c_str();
  n[0].kind = kind;
  try {
    return naming->resolve(n);
  } catch (const CosNaming::NamingContext::NotFound&) {
    fail(std::string(kind[0] == 'r' ? "no component " : "no manager ") + id + " is registered");
  }
}

RtcRemote::ComponentAdmin_ptr component(const std::string& name) {
  CORBA::Object_var obj = resolve(name, "rtc");
  RtcRemote::ComponentAdmin_var c = RtcRemote::ComponentAdmin::_narrow(obj);
  if (CORBA::is_nil(c)) fail(name + " is not a component");
  return c._retn();
}

// "Comp.port" (the component name may itself contain dots).
void splitPort(const std::string& text, std::string* comp, std::string* port) {
  size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) fail("expected COMPONENT.PORT, got " + text);
  *comp = text.substr(0, dot);
  *port = text.substr(dot + 1);
}

std::vector<std::pair<std::string, std::string>> listBound() {
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var it;
  naming->list(1000, list.out(), it.out());
  std::vector<std::pair<std::string, std::string>> out;
  for (CORBA::ULong i = 0; i < list->length(); ++i)
    out.emplace_back(list[i].binding_name[0].id.in(), list[i].binding_name[0].kind.in());
  if (!CORBA::is_nil(it)) it->destroy();
  return out;
}

int run(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  auto need = [&](size_t n) {
    if (a.size() < n + 1) {
      std::fputs(kUsage, stderr);
      std::exit(2);
    }
  };
  if (cmd == "list" || cmd == "managers") {
    for (const auto& b : listBound()) {
      if (cmd == "list" && b.second == "rtc") {
        std::string state = "UNREACHABLE";
        try {
          RtcRemote::ComponentAdmin_var c = component(b.first);
          CORBA::String_var s = c->state();
          state = s.in();
        } catch (const CORBA::SystemException&) {
        }
        std::printf("%s %s\n", b.first.c_str(), state.c_str());
      } else if (cmd == "managers" && b.second == "mgr") {
        std::printf("%s\n", b.first.c_str());
      }
    }
  } else if (cmd == "ports") {
    need(1);
    RtcRemote::ComponentAdmin_var c = component(a[1]);
    RtcRemote::PortInfos_var ports = c->ports();
    for (CORBA::ULong i = 0; i < ports->length(); ++i) {
      const RtcRemote::PortInfo& p = ports[i];
      std::printf("%s %s %s connections:%ld\n", p.direction.in(), p.name.in(), p.type_name.in(),
                  static_cast<long>(p.connections));
      for (CORBA::ULong j = 0; j < p.peers.length(); ++j) std::printf("  %s\n", p.peers[j].in());
    }
  } else if (cmd == "connect" || cmd == "disconnect") {
    need(2);
    std::string oc, op, ic, ip;
    splitPort(a[1], &oc, &op);
    splitPort(a[2], &ic, &ip);
    RtcRemote::ComponentAdmin_var out = component(oc);
    if (cmd == "connect") {
      RtcRemote::ComponentAdmin_var in = component(ic);
      RtcRemote::InPortEndpoint_var target = in->in_port(ip.c_str());
      CORBA::String_var id = out->connect_out(op.c_str(), target.in(), a[2].c_str());
      std::printf("%s\n", id.in());
    } else {
      RtcRemote::PortInfos_var ports = out->ports();
      int removed = 0;
      for (CORBA::ULong i = 0; i < ports->length(); ++i) {
        if (std::string(ports[i].name.in()) != op || std::string(ports[i].direction.in()) != "out") continue;
        for (CORBA::ULong j = 0; j < ports[i].peers.length(); ++j) {
          std::string entry = ports[i].peers[j].in();
          size_t space = entry.find(' ');
          if (space != std::string::npos && entry.substr(space + 1) == a[2]) {
            out->disconnect_out(op.c_str(), entry.substr(0, space).c_str());
            ++removed;
          }
        }
      }
      if (removed == 0) fail(a[1] + " is not connected to " + a[2]);
    }
  } else if (cmd == "activate" || cmd == "deactivate" || cmd == "reset") {
    need(1);
    for (size_t i = 1; i < a.size(); ++i) {
      RtcRemote::ComponentAdmin_var c = component(a[i]);
      if (cmd == "activate") c->activate();
      else if (cmd == "deactivate") c->deactivate();
      else c->reset();
    }
  } else if (cmd == "config") {
    need(1);
    RtcRemote::ComponentAdmin_var c = component(a[1]);
    CORBA::String_var set = c->active_set();
    std::printf("active set: %s\n", set.in());
    RtcRemote::Parameters_var params = c->configuration();
    for (CORBA::ULong i = 0; i < params->length(); ++i)
      std::printf("%s: %s\n", params[i].name.in(), params[i].value.in());
  } else if (cmd == "set") {
    need(3);
    RtcRemote::ComponentAdmin_var c = component(a[1]);
    c->set_parameter(a[2].c_str(), a[3].c_str());
  } else if (cmd == "select") {
    need(2);
    RtcRemote::ComponentAdmin_var c = component(a[1]);
    c->select_set(a[2].c_str());
  } else if (cmd == "service") {
    need(3);
    RtcRemote::ComponentAdmin_var c = component(a[1]);
    CORBA::Object_var obj = c->service(a[2].c_str(), a[3].c_str());
    int orbArgc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, nullptr);
    CORBA::String_var ior = orb->object_to_string(obj.in());
    std::printf("%s\n", ior.in());
  } else if (cmd == "wait") {
    need(2);
    double seconds = std::atof(a[1].c_str());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (size_t i = 2; i < a.size(); ++i) {
      for (;;) {
        try {
          CORBA::Object_var obj = resolve(a[i], "rtc");
          RtcRemote::ComponentAdmin_var c = RtcRemote::ComponentAdmin::_narrow(obj);
          CORBA::String_var s = c->state();
          break;
        } catch (const Failure&) {
        } catch (const CORBA::SystemException&) {
        }
        if (std::chrono::steady_clock::now() > until) fail(a[i] + " did not register within " + a[1] + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  } else if (cmd == "shutdown") {
    need(1);
    CORBA::Object_var obj = resolve(a[1], "mgr");
    RtcRemote::ManagerAdmin_var m = RtcRemote::ManagerAdmin::_narrow(obj);
    m->shutdown();
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  const char* env = std::getenv("RTC_NAMESERVER");
  namingAddress = env && *env ? env : "127.0.0.1:2809";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      namingAddress = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int orbArgc = 1;
  char name[] = "rtc-ctl";
  char* orbArgv[] = {name, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  // The tool never hangs on a stopped peer.
  omniORB::setClientCallTimeout(5000);
  omniORB::setClientConnectTimeout(2000);
  int status = 1;
  try {
    CORBA::Object_var obj = orb->string_to_object(("corbaloc::" + namingAddress + "/NameService").c_str());
    naming = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(naming)) throw Failure{"no naming service at " + namingAddress};
    status = run(args);
  } catch (const Failure& f) {
    std::fprintf(stderr, "rtc-ctl: %s\n", f.message.c_str());
  } catch (const RtcRemote::Refused& r) {
    std::fprintf(stderr, "rtc-ctl: %s\n", r.reason.in());
  } catch (const CORBA::TRANSIENT&) {
    std::fprintf(stderr, "rtc-ctl: naming service or component at %s cannot be reached\n", namingAddress.c_str());
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "rtc-ctl: %s\n", e._name());
  }
  naming = CosNaming::NamingContext::_nil();
  orb->destroy();
  return status;
}
