// Runs a distributed deployment: starts the naming service (unless one is
// given) and the programs, waits until their components are registered,
// connects and activates them, and on SIGINT, SIGTERM or SIGHUP (its
// terminal closed) deactivates them and stops every program. The stop goes
// through the object references taken at start, so it needs no naming
// service; entries that a killed program left in a given naming service are
// removed. Each program gets SIGTERM, and so stops in order, when the
// launcher itself dies. No shell is involved: each program line is split at
// blanks into a fixed argument list.
//
// Deployment file ("key: value" lines):
//   naming.address: HOST:PORT     use this naming service instead of starting one
//   program.<label>: PROGRAM ARGS  a program from the build's bin folder (or a path);
//                                  a relative "-f FILE" is taken from the folder
//                                  of the deployment file
//   components: A0, B0, ...        components to wait for
//   connect.<label>: A0.out > B0.in
//   activate: A0, B0, ...          activated in this order, deactivated in reverse
//   wait.seconds: 20               how long to wait for registration
//   until: <label>                 the deployment ends when this program ends,
//                                  with its exit status (else only on a signal)
//   optional: <label>, ...         programs whose end is reported and leaves the
//                                  others running (a display); any other program
//                                  that ends stops the deployment
//
// Across machines (see launch_hosts.h for the keys): each machine runs
// "rtc-launch FILE HOST" with its own host name. That launcher starts only
// the programs of its host, with the host's ORB endpoint, and the naming
// service when the host is naming.host; only the launcher of control.host
// waits for the components, connects and activates them, the others wait
// for their own programs to register and then only watch them.
#include <limits.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launch_hosts.h"
#include "remote_client.h"
#include "rtc/Process.h"
#include "rtc/ProcessOutput.h"
#include "rtc/Properties.h"
#include "rtc/Spawn.h"

namespace {

const char kUsage[] =
    "usage: rtc-launch DEPLOYMENT_FILE [HOST]\n"
    "Starts the naming service (unless naming.address names one) and the programs of the\n"
    "deployment (program.<label>: PROGRAM ARGS, from this program's folder or a path; a\n"
    "relative -f FILE beside DEPLOYMENT_FILE) in the working folder, waits for its components,\n"
    "connects and activates them; SIGINT, SIGTERM or SIGHUP deactivates them and stops every\n"
    "program in order. The naming service is omniNames, found on PATH. With HOST, only that\n"
    "host's programs of a deployment across machines (see the README, \"Across machines\").\n"
    "  -h, --help   print this help and exit\n";

std::atomic<bool> stopRequested{false};
void onSignal(int) { stopRequested = true; }

std::string binDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}

// A name that a program registered, with the object it named: kept from
// the start, so that the ordered stop needs no naming service and a dead
// program's entries can be told from a newer registration.
struct Registration {
  std::string id;
  std::string kind;
  CORBA::Object_var object;
};

struct Child {
  std::string label;
  pid_t pid;
  bool running = true;
  std::vector<Registration> names;
  bool stopped = false;  // by SIGSTOP: it answers no call until continued
};

// A group of its own: Ctrl-C at the terminal reaches only the launcher,
// which then stops the programs in order. A launcher that is killed cannot
// stop its programs; they get SIGTERM and stop themselves (motors commanded
// to zero, then exit).
RTC::Result<pid_t> start(const std::vector<std::string>& argv) {
  RTC::SpawnOptions options;
  options.ownProcessGroup = true;
  options.stopWithParent = true;
  options.tellExecFailure = true;
  options.failurePrefix = "rtc-launch: ";
  // The programs write to the launcher's own output, not through its
  // buffers: what they print does not depend on the launcher.
  options.stdoutFd = RTC::ProcessOutput::originalFd(1);
  options.stderrFd = RTC::ProcessOutput::originalFd(2);
  return RTC::spawnProgram(argv[0], argv, options);
}

bool waitExit(pid_t pid, double seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void stopChildren(std::vector<Child>& children) {
  // A stopped program would take the SIGTERM only when continued.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (it->running) {
      kill(it->pid, SIGTERM);
      kill(it->pid, SIGCONT);
    }
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!it->running) continue;
    if (!waitExit(it->pid, 10)) {
      std::fprintf(stderr, "rtc-launch: %s did not stop; killing it\n", it->label.c_str());
      kill(it->pid, SIGKILL);
      waitpid(it->pid, nullptr, 0);
    }
    it->running = false;
  }
}

// The manager a program runs under its label, and its components, asked of
// the manager itself. A program that is no manager registered nothing.
void learnNames(rtcclient::Client& client, Child& child) {
  try {
    RtcRemote::ManagerAdmin_var manager = client.manager(child.label);
    RtcRemote::Names_var components = manager->components();
    child.names.push_back(Registration{child.label, "mgr", CORBA::Object::_duplicate(manager.in())});
    for (CORBA::ULong i = 0; i < components->length(); ++i) {
      RtcRemote::ComponentAdmin_var c = manager->component(components[i].in());
      child.names.push_back(Registration{components[i].in(), "rtc", CORBA::Object::_duplicate(c.in())});
    }
  } catch (const CORBA::Exception&) {
  } catch (const rtcclient::Failure&) {
  }
}

const Child* ownerOf(const std::vector<Child>& children, const std::string& component) {
  for (const Child& c : children)
    for (const Registration& r : c.names)
      if (r.kind == "rtc" && r.id == component) return &c;
  return nullptr;
}

// Once a program has ended: entries that still name one of its objects are
// stale (it was killed, or could not unbind).
void removeStaleNames(rtcclient::Client& client, const Child& child, const std::string& address) {
  for (const Registration& r : child.names) {
    try {
      if (client.unbindIfSame(r.id, r.kind, r.object.in()))
        std::fprintf(stderr, "rtc-launch: removed the stale entry %s.%s of %s\n", r.id.c_str(), r.kind.c_str(),
                     child.label.c_str());
    } catch (const CORBA::Exception& e) {
      std::fprintf(stderr, "rtc-launch: could not remove the entries of %s: %s\n", child.label.c_str(),
                   rtcclient::describe(e, address).c_str());
      return;
    }
  }
}

// True when something accepts TCP connections on address:port.
bool accepts(const std::string& address, int port) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (struct addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    ok = connect(s, a->ai_addr, a->ai_addrlen) == 0;
    close(s);
  }
  freeaddrinfo(found);
  return ok;
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!Skeln::trim(line).empty()) last = Skeln::trim(line);
  return last;
}

// The naming service of a deployment across machines: omniNames on this
// host's own address and a fixed port, so that the other hosts reach it at
// a known place; its data in a temporary folder.
class HostNaming {
 public:
  HostNaming(const std::string& address, int port) : address_(address + ":" + std::to_string(port)) {
    const std::string omniNames = RTC::omniNamesPath();
    char dir[] = "/tmp/rtc-naming-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error(std::string("no temporary folder: ") + std::strerror(errno));
    dir_ = dir;
    process_ = std::make_unique<RTC::Process>(
        std::vector<std::string>{omniNames, "-start", std::to_string(port), "-always", "-datadir", dir_, "-errlog",
                                 dir_ + "/errlog", "-ORBendPoint", "giop:tcp:" + address + ":" + std::to_string(port)},
        dir_ + "/stderr");
    for (int i = 0; i < 250; ++i) {
      if (accepts(address, port)) return;
      if (process_->wait(0) != -1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string reason = lastLine(dir_ + "/errlog");
    if (reason.empty()) reason = lastLine(dir_ + "/stderr");
    stop();
    throw std::runtime_error("omniNames does not listen on " + address_ +
                             " (is the port free and the address this machine's?)" +
                             (reason.empty() ? "" : ": " + reason));
  }
  ~HostNaming() { stop(); }
  const std::string& address() const { return address_; }

 private:
  void stop() {
    if (process_) {
      process_->signal(SIGTERM);
      if (process_->wait(5) == -1) process_->signal(SIGKILL);
      process_.reset();
    }
    if (dir_.empty()) return;
    std::error_code failed;
    std::filesystem::remove_all(dir_, failed);
    if (failed) std::fprintf(stderr, "rtc-launch: could not remove %s: %s\n", dir_.c_str(), failed.message().c_str());
    dir_.clear();
  }
  std::string address_;
  std::string dir_;
  std::unique_ptr<RTC::Process> process_;
};

// A program's relative "-f FILE" is a file of the deployment, beside the
// deployment file, wherever the launcher is started: the programs run in
// the launcher's working folder, which holds what the components read and
// write (route map, motor settings, logs).
void takeFilesFromDeployment(std::vector<std::string>& args, const std::filesystem::path& folder) {
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-f" && !args[i + 1].empty() && args[i + 1][0] != '/') {
      args[i + 1] = (folder / args[i + 1]).lexically_normal().string();
      ++i;
    }
}

bool setsEndpoint(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-o" && Skeln::trim(args[i + 1]).compare(0, 14, "corba.endpoint") == 0) return true;
  return false;
}

struct Arguments {
  int argc;
  char** argv;
};

// The whole run: a file that does not say what it must is a UsageError, a
// failure before the programs start a Failure; both reach main. Once they
// have started, a failure stops them in order and ends with status 1.
int launchDeployment(void* arguments) {
  const int argc = static_cast<Arguments*>(arguments)->argc;
  char** const argv = static_cast<Arguments*>(arguments)->argv;
  Skeln::Properties deployment;
  if (auto loaded = deployment.loadFile(argv[1]); !loaded) throw rtcclient::UsageError(loaded.error());
  auto plan = launch::readHostPlan(deployment, argc == 3 ? argv[2] : "");
  if (!plan) throw rtcclient::UsageError(std::string(argv[1]) + ": " + plan.error());
  const launch::HostPlan& hosts = plan.value();
  const std::filesystem::path deploymentFolder = std::filesystem::absolute(argv[1]).parent_path();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<RTC::NamingService> ownNaming;
  std::unique_ptr<HostNaming> hostNaming;
  std::string address = deployment.getProperty("naming.address");
  try {
    if (hosts.namingHere) {
      hostNaming = std::make_unique<HostNaming>(hosts.here.address, hosts.namingPort);
      address = hostNaming->address();
    } else if (hosts.spansHosts() && address.empty()) {
      address = hosts.namingAddress;
    } else if (address.empty()) {
      ownNaming = std::make_unique<RTC::NamingService>();
      address = ownNaming->address();
    }
  } catch (const std::exception& e) {
    throw rtcclient::Failure(std::string("cannot start the naming service (omniNames): ") + e.what());
  }
  std::printf("naming service at %s\n", address.c_str());

  std::vector<Child> children;
  std::vector<std::pair<std::string, RtcRemote::ComponentAdmin_var>> activated;
  std::unique_ptr<rtcclient::Client> client;
  int status = 0;
  try {
    for (const auto& e : deployment.entries()) {
      std::string label;
      if (!launch::programLabel(e.first, &label) || !hosts.runsHere(label)) continue;
      std::vector<std::string> args = Skeln::split(e.second, ' ');
      if (args.empty()) continue;
      if (args[0].find('/') == std::string::npos) args[0] = binDir() + "/" + args[0];
      takeFilesFromDeployment(args, deploymentFolder);
      // The host's endpoint, unless the program line fixes its own (a port
      // that a firewall lets through).
      if (hosts.spansHosts() && !setsEndpoint(args)) {
        args.push_back("-o");
        args.push_back("corba.endpoint:" + hosts.here.endpoint);
      }
      args.push_back("-o");
      args.push_back("corba.nameservers:" + address);
      args.push_back("-o");
      args.push_back("manager.name:" + label);
      const auto pid = start(args);
      // No pid to signal or wait for: the deployment cannot run.
      if (!pid) throw rtcclient::Failure("cannot start " + label + ": " + pid.error());
      children.push_back(Child{label, pid.value(), true, {}});
    }

    client = std::make_unique<rtcclient::Client>(address);
    double waitSeconds = std::atof(deployment.getProperty("wait.seconds", "20").c_str());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
    if (hosts.controlHere) {
      for (const std::string& name : Skeln::split(deployment.getProperty("components"), ',')) {
        while (!client->reachable(name)) {
          if (stopRequested || std::chrono::steady_clock::now() > until)
            throw rtcclient::Failure(name + " did not register");
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      for (Child& c : children) learnNames(*client, c);
      // Every connection before the first activation: a component writes
      // its first sample as it is activated (the pose source its start
      // pose), and a connection made later never sees that sample.
      for (const auto& e : deployment.entries()) {
        if (e.first.compare(0, 8, "connect.") != 0) continue;
        size_t gt = e.second.find('>');
        if (gt == std::string::npos) throw rtcclient::Failure(e.first + ": expected OUT > IN");
        client->connect(Skeln::trim(e.second.substr(0, gt)), Skeln::trim(e.second.substr(gt + 1)));
      }
      for (const std::string& name : Skeln::split(deployment.getProperty("activate"), ',')) {
        RtcRemote::ComponentAdmin_var c = client->component(name);
        rtcclient::allowRequestTime(c.in());
        c->activate();
        activated.emplace_back(name, c);
      }
      std::printf("deployment running; Ctrl-C stops it\n");
    } else {
      // Only this host's own programs: the controlling host may start
      // later, and connects and activates once every component is there.
      for (Child& c : children) {
        for (;;) {
          learnNames(*client, c);
          if (!c.names.empty()) break;
          if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
            c.running = false;
            throw rtcclient::Failure(c.label + " ended before it registered");
          }
          if (stopRequested || std::chrono::steady_clock::now() > until)
            throw rtcclient::Failure(c.label + " did not register");
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      std::printf("host %s running; host %s connects and activates the components; Ctrl-C stops this host\n",
                  hosts.here.name.c_str(), deployment.getProperty("control.host").c_str());
    }
    std::fflush(stdout);
    const std::string untilLabel = deployment.getProperty("until");
    const std::vector<std::string> optional = Skeln::split(deployment.getProperty("optional"), ',');
    while (!stopRequested) {
      for (Child& c : children) {
        int st;
        if (!c.running || waitpid(c.pid, &st, WNOHANG | WUNTRACED | WCONTINUED) != c.pid) continue;
        if (WIFSTOPPED(st) || WIFCONTINUED(st)) {
          c.stopped = WIFSTOPPED(st);
          continue;
        }
        c.running = false;
        if (std::find(optional.begin(), optional.end(), c.label) != optional.end()) {
          std::fprintf(stderr, "rtc-launch: %s ended (%s %d); the others run on\n", c.label.c_str(),
                       WIFEXITED(st) ? "status" : "signal", WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st));
          removeStaleNames(*client, c, address);
          continue;
        }
        if (c.label == untilLabel) {
          status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
        } else {
          std::fprintf(stderr, "rtc-launch: %s ended unexpectedly\n", c.label.c_str());
          status = 1;
        }
        stopRequested = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // In reverse order of activation, through the references taken at
    // start: the naming service may be gone or emptied by now.
    for (auto it = activated.rbegin(); it != activated.rend(); ++it) {
      const Child* owner = ownerOf(children, it->first);
      if (owner != nullptr && !owner->running) {
        std::fprintf(stderr, "rtc-launch: %s not deactivated: %s has ended\n", it->first.c_str(), owner->label.c_str());
        continue;
      }
      // Its own orderly stop deactivates it once SIGTERM continues it.
      if (owner != nullptr && owner->stopped) {
        std::fprintf(stderr, "rtc-launch: %s not deactivated: %s is stopped\n", it->first.c_str(),
                     owner->label.c_str());
        continue;
      }
      try {
        it->second->deactivate();
        std::printf("deactivated %s\n", it->first.c_str());
        std::fflush(stdout);
      } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "rtc-launch: could not deactivate %s: %s\n", it->first.c_str(),
                     rtcclient::describe(e, address).c_str());
      }
    }
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "rtc-launch: %s\n", rtcclient::describe(e, address).c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtc-launch: %s\n", e.what());
    status = 1;
  }
  stopChildren(children);
  if (client && !ownNaming && !hostNaming)
    for (const Child& c : children) removeStaleNames(*client, c, address);
  // The references go before the ORB that made them.
  activated.clear();
  for (Child& c : children) c.names.clear();
  client.reset();
  std::printf("deployment stopped\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // A deployment file and maybe a host name; a word that looks like an
  // option is neither.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "rtc-launch: unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (argc != 2 && argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Its lines never hold the ordered stop, whatever the output does.
  RTC::ProcessOutput::install();
  Arguments arguments{argc, argv};
  return rtcclient::reportFailures("rtc-launch", "", launchDeployment, &arguments);
}
