/*
 * Builds and runs a robot program out of components: it reads the command line and configuration,
 * starts the ORB, loads modules, creates and connects components, runs them in execution contexts
 * and takes them down in order. init must come first and makes the one process-wide manager;
 * activateManager then carries out the configured deployment, and runManager blocks until a signal
 * or shutdown writes to a wake pipe. Modules register factories, from which tryCreateComponent
 * makes entries that tie a component to its context. A recursive mutex guards the factories,
 * entries, shared contexts and modules, and is released before long waits such as deactivation.
 */
#include "rtc/Manager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/RemoteLayer.h"
#include "rtc/Logger.h"
#include "rtc/ProcessOutput.h"

namespace RTC {
namespace {

Manager* processManager = nullptr;
int signalFd = -1;
bool helpWasShown = false;

// Runs as a signal handler, so it does no more than write one byte, which is async-signal-safe;
// the real shutdown happens in runManager, on an ordinary thread.
void onSignal(int) {
  if (signalFd >= 0) {
    char byte = 's';
    ssize_t ignored = ::write(signalFd, &byte, 1);
    (void)ignored;
  }
}

Logger& managerLog() {
  // Kept on the heap without being deleted, so logging still works while other static objects are
  // being destroyed.
  static Logger* log = new Logger("manager");
  return *log;
}

// The name becomes part of a file path and of a symbol name in loadModule. Refusing '/' and '.'
// keeps the path within the listed folders: "../Arm" is rejected, "Arm_2" is accepted.
bool validModuleName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string executableDir() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result, which is why one byte of the buffer was held back
  // above.
  path[n] = '\0';
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// The module folders of the installed tree and of the build tree, found
// from the executable that runs, so that a moved or copied tree still finds
// its own modules and never those of the working directory.
std::string defaultModulePath() {
  std::string bin = executableDir();
  if (bin.empty()) return "";
  return bin + "/" RTC_INSTALLED_MODULE_DIR "," + bin + "/../modules";
}

std::string baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void printUsage(const std::string& program) {
  std::printf(
      "usage: %s [-f FILE]... [-o key:value]... [-ORBoption value]...\n"
      "  -f FILE            read configuration entries (\"key: value\" lines, '#' comments) from FILE\n"
      "  -o key:value       set one configuration entry, after the files\n"
      "  -ORBoption value   pass an option to the ORB\n"
      "  -h, --help         print this help and exit\n"
      "Modules named in manager.modules.preload are loaded from manager.modules.load_path\n"
      "(comma separated); by default from " RTC_INSTALLED_MODULE_DIR
      " (installed tree) or ../modules\n"
      "(build tree), relative to this program's own folder.\n",
      program.c_str());
}

// "Name?key=value&key=value"
void parseCreation(const std::string& creation, std::string* id, Skeln::Properties* options) {
  // Without a '?', substr(0, npos) takes the whole text as the id and the options stay empty.
  // "Arm?instance_name=left" gives the id "Arm" and one option; a pair without '=' is skipped.
  size_t q = creation.find('?');
  *id = Skeln::trim(creation.substr(0, q));
  if (q == std::string::npos) return;
  for (const std::string& pair : Skeln::split(creation.substr(q + 1), '&')) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    options->setProperty(Skeln::trim(pair.substr(0, eq)), Skeln::trim(pair.substr(eq + 1)));
  }
}

double parseRate(const std::string& text, double fallback) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Writing !(v > 0) instead of v <= 0 also turns away NaN. "0", "abc" and "2000000" give the
  // fallback, while "50Hz" gives 50 because text after the number is ignored.
  if (end == text.c_str() || !(v > 0) || v > 1e6) return fallback;
  return v;
}

// A bound below a few lines would move the log aside at nearly every line.
constexpr uint64_t kMinFileSize = 4096;

bool parseFileSize(const std::string& text, uint64_t* bytes) {
  const std::string t = Skeln::trim(text);
  // Eighteen digits always fit in 64 bits, so strtoull cannot overflow below. The digit check also
  // refuses signs, which strtoull would accept: "-1" would otherwise become a huge bound.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 18) return false;
  const uint64_t v = std::strtoull(t.c_str(), nullptr, 10);
  // On failure *bytes keeps its value, and the constructor relies on that to fall back to the
  // default it put there.
  if (v < kMinFileSize) return false;
  *bytes = v;
  return true;
}

}  // namespace

Manager* Manager::instance() { return processManager; }

bool Manager::helpShown() { return helpWasShown; }

// Returns the existing manager, without looking at the arguments, when there is one. A null result
// means either that help was printed or that something failed; helpShown tells the two apart.
Manager* Manager::init(int argc, char** argv) {
  if (processManager != nullptr) return processManager;
  helpWasShown = false;
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "rtc";
  // A bad command line is the caller's to handle: say why and return null.
  auto bad = [program](const std::string& why) -> Manager* {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return nullptr;
  };
  Skeln::Properties config;
  std::vector<std::string> files;
  std::vector<std::string> overrides;
  std::vector<std::string> orbArgs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      printUsage(baseName(program));
      std::fflush(stdout);
      helpWasShown = true;
      return nullptr;
    }
    // An option that comes last without its value fails these tests and is reported as an unknown
    // argument.
    if ((a == "-f" || a == "-o") && i + 1 < argc) {
      (a == "-f" ? files : overrides).push_back(argv[++i]);
    } else if (a.compare(0, 4, "-ORB") == 0 && i + 1 < argc) {
      orbArgs.push_back(a);
      orbArgs.push_back(argv[++i]);
    } else {
      return bad("unknown argument \"" + a + "\"; usage: " + baseName(program) +
                 " [-f FILE]... [-o key:value]... [-ORBoption value]...; -h for help");
    }
  }
  // Files are loaded in command-line order and before the -o entries, so a later setting replaces
  // an earlier one with the same key and the command line wins over the files.
  for (const std::string& f : files) {
    auto loaded = config.loadFile(f);
    if (!loaded) return bad(loaded.error());
  }
  for (const std::string& o : overrides) {
    size_t colon = o.find(':');
    // The first colon separates key from value, so a value may contain colons itself: "k:a:b" sets
    // k to "a:b".
    if (colon == std::string::npos || colon == 0) return bad("-o expects key:value, got \"" + o + "\"");
    config.setProperty(Skeln::trim(o.substr(0, colon)), Skeln::trim(o.substr(colon + 1)));
  }
  // The options travel through the configuration: "-ORBtraceLevel 5" is stored as
  // corba.args.traceLevel = 5, and initOrb puts the "-ORB" prefix back. Files can therefore set
  // the same options.
  for (size_t i = 0; i + 1 < orbArgs.size(); i += 2)
    config.setProperty("corba.args." + orbArgs[i].substr(4), orbArgs[i + 1]);

  // Until release() below, a failed start destroys the manager again. processManager is still null
  // then, so the destructor leaves the globals alone and a later init can try afresh.
  std::unique_ptr<Manager> manager(new Manager(config));
  try {
    manager->initOrb();
    manager->setRemoteHooks(makeRemoteLayer(*manager));
  } catch (const CORBA::Exception& e) {
    return bad(std::string("the ORB cannot start (") + e._name() + "); check corba.endpoint and -ORB options");
  }
  processManager = manager.release();
  // Set before the handlers are installed, so that a signal arriving right after sigaction finds a
  // descriptor to write to.
  signalFd = processManager->wakeFds_[1];
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A closed terminal stops the robot in order too, not by killing us.
  sigaction(SIGHUP, &sa, nullptr);
  // A peer that goes away must not kill us through a broken pipe.
  signal(SIGPIPE, SIG_IGN);
  return processManager;
}

Manager::Manager(const Skeln::Properties& config) : config_(config) {
  // Non-blocking, so that a signal handler can't hang on a full pipe. A byte lost that way does no
  // harm, since those already in the pipe wake runManager.
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
  int level = Logger::parseLevel(config_.getProperty("logger.log_level", ""));
  // parseLevel gives -1 for empty or unknown text, which keeps the threshold as it is; 0 is a real
  // level and is applied.
  if (level >= 0) Logger::setThreshold(level);
  std::string sink = config_.getProperty("logger.file_name", "");
  uint64_t maxFileSize = Logger::kDefaultMaxFileSize;
  const std::string bound = config_.getProperty("logger.max_file_size", "");
  if (!sink.empty() && !bound.empty() && !parseFileSize(bound, &maxFileSize))
    std::fprintf(stderr, "logger.max_file_size \"%s\" is not a number of bytes (at least %llu); using %llu\n",
                 bound.c_str(), static_cast<unsigned long long>(kMinFileSize),
                 static_cast<unsigned long long>(maxFileSize));
  if (!sink.empty() && !Logger::setSinkFile(sink, maxFileSize))
    std::fprintf(stderr, "cannot open log file %s; logging to standard error\n", sink.c_str());
}

Manager::~Manager() {
  // Components go before their modules are closed: their code and their destroy functions may live
  // in those libraries, and calling them after dlclose would crash. After an earlier shutdown this
  // call returns at once.
  shutdownComponents();
  for (void* m : modules_) dlclose(m);
  if (this == processManager) {
    // Cleared before the pipe is closed, so a late signal does not write to a closed descriptor or
    // to an unrelated file that has reused its number.
    signalFd = -1;
    processManager = nullptr;
  }
  if (wakeFds_[0] >= 0) ::close(wakeFds_[0]);
  if (wakeFds_[1] >= 0) ::close(wakeFds_[1]);
}

void Manager::initOrb() {
  // Makes repeated calls harmless, so getORB and getPOA can call this every time and start the ORB
  // on first need.
  if (!CORBA::is_nil(orb_)) return;
  // Listen on loopback unless configured otherwise.
  std::vector<std::string> args = {"rtc", "-ORBendPoint", config_.getProperty("corba.endpoint", "giop:tcp:127.0.0.1:")};
  const Skeln::Properties orbOptions = config_.subset("corba.args");
  for (const auto& e : orbOptions.entries()) {
    args.push_back("-ORB" + e.first);
    args.push_back(e.second);
  }
  std::vector<char*> argv;
  // These pointers refer to the strings inside args, so args must not grow or change from here
  // until ORB_init returns.
  for (auto& a : args) argv.push_back(&a[0]);
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  orb_ = CORBA::ORB_init(argc, argv.data());
  CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
  poa_ = PortableServer::POA::_narrow(obj);
  // A POA manager starts in the holding state, where requests are queued; activation lets them be
  // dispatched.
  poa_->the_POAManager()->activate();
}

CORBA::ORB_ptr Manager::getORB() {
  initOrb();
  return orb_.in();
}

PortableServer::POA_ptr Manager::getPOA() {
  initOrb();
  return poa_.in();
}

void Manager::setRemoteHooks(std::unique_ptr<RemoteHooks> hooks) { remote_ = std::move(hooks); }

// The first registration of an id wins, and a second one returns false without replacing it. An
// empty id or a null create function is refused; destroy may be null, and callers test it before
// use.
bool Manager::registerFactory(const Skeln::Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy) {
  std::string id = profile.getProperty("implementation_id");
  if (id.empty() || create == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factories_.count(id)) return false;
  factories_[id] = Factory{profile, create, destroy};
  return true;
}

bool Manager::hasFactory(const std::string& id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return factories_.count(id) != 0;
}

// The exact value "stepped" selects the stepped context; other values, and a missing entry, give a
// periodic one. The caller owns the context, which has not been started yet.
std::unique_ptr<ExecutionContext> Manager::makeContext(double rate) const {
  if (config_.getProperty("exec_cxt.type", "periodic") == "stepped") {
    auto ec = std::make_unique<SteppedExecutionContext>();
    ec->setRate(rate);
    return ec;
  }
  return std::make_unique<PeriodicExecutionContext>(rate);
}

DataFlowComponentBase* Manager::createComponent(const char* creation) {
  // A null pointer becomes an empty id, which registerFactory refuses to store, so it ends in the
  // ordinary "no factory" error.
  auto created = tryCreateComponent(creation == nullptr ? "" : creation);
  if (!created) {
    managerLog().error("cannot create %s", created.error().c_str());
    return nullptr;
  }
  return created.value();
}

// Holds the mutex throughout, including while the factory and initialize run. The nested calls to
// findComponent, joinContext and contextOf lock it again, which works because it is recursive. The
// returned pointer stays owned by the manager.
Result<DataFlowComponentBase*> Manager::tryCreateComponent(const std::string& creation) {
  std::string id;
  Skeln::Properties options;
  parseCreation(creation, &id, &options);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto f = factories_.find(id);
  if (f == factories_.end()) return Error{"\"" + id + "\": no factory for it"};
  Factory& factory = f->second;
  const std::string typeName = factory.profile.getProperty("type_name", id);
  // A missing or non-numeric limit becomes 0, which means no limit. Instances are counted by type
  // name, so factories that share a type name also share the count.
  long maxInstance = std::strtol(factory.profile.getProperty("max_instance", "0").c_str(), nullptr, 10);
  int alive = 0;
  for (const Entry& e : entries_)
    if (e.component->getTypeName() == typeName) ++alive;
  if (maxInstance > 0 && alive >= maxInstance)
    return Error{id + ": it already has its " + std::to_string(maxInstance) + " instances"};
  std::string name = options.getProperty("instance_name");
  if (name.empty()) {
    // Takes the lowest free number: with Arm0 and Arm2 present, the next one is Arm1.
    for (int n = 0;; ++n) {
      name = typeName + std::to_string(n);
      if (findComponent(name) == nullptr) break;
    }
  } else if (findComponent(name) != nullptr) {
    return Error{name + ": an instance of that name exists"};
  }

  // Profile, then the component's configuration file, then the manager's
  // entries for this instance, then the options of the call.
  Skeln::Properties props = factory.profile;
  // The name has to be settled before this, because it selects the entries: for "Arm0" these are
  // the ones under component.Arm0.
  Skeln::Properties perInstance = config_.subset("component." + name);
  std::string file = options.getProperty("config_file", perInstance.getProperty("config_file"));
  if (!file.empty()) {
    Skeln::Properties fromFile;
    auto loaded = fromFile.loadFile(file);
    if (!loaded) return Error{name + ": " + loaded.error()};
    props.merge(fromFile);
  }
  props.merge(perInstance);
  props.merge(options);
  // Set after the merges, so that a configuration file can't replace the name that was just
  // checked for duplicates.
  props.setProperty("instance_name", name);

  DataFlowComponentBase* component = factory.create(this);
  if (component == nullptr) return Error{name + ": its factory made nothing"};
  auto initialized = component->initialize(name, props);
  if (!initialized) {
    // The component has no entry or context yet, so destroying it is all there is to undo.
    if (factory.destroy) factory.destroy(component);
    return Error{name + ": " + initialized.error()};
  }
  // The component declared each in-port's kind; a deployment may set the
  // bound: "inport.<name>.buffer_length" (1 keeps only the newest).
  for (InPortBase* in : component->inPorts()) {
    in->setOwner(name);
    std::string length = props.getProperty("inport." + in->name() + ".buffer_length");
    if (!length.empty()) in->setCapacity(std::strtoul(length.c_str(), nullptr, 10));
  }
  for (OutPortBase* out : component->outPorts()) out->setOwner(name);
  // The component's own rate comes first, then the manager's, then 100. A value that parseRate
  // refuses also gives 100, not the manager's rate.
  double rate = parseRate(
      props.getProperty("exec_cxt.periodic.rate", config_.getProperty("exec_cxt.periodic.rate", "100")), 100.0);
  Entry entry{component, factory.destroy, makeContext(rate), nullptr};
  // entry.context doesn't own anything: it points to the component's own context or, after
  // joinContext, to a shared one. Moving the entry into the list leaves the pointer valid, since
  // the context itself stays where it is on the heap.
  entry.context = entry.ownContext.get();
  entry.context->addComponent(component);
  entries_.push_back(std::move(entry));
  std::string group = props.getProperty("exec_cxt.group");
  // Joining comes before the start below, so a grouped component's own context is discarded
  // without having run.
  if (!group.empty()) joinContext(component, group);
  // Before startContexts has run, the context is left for it to start; a component created later
  // has to have its context started here.
  if (contextsStarted_) contextOf(component)->start();
  if (remote_) remote_->componentCreated(*this, *component);
  return component;
}

// The caller must hold mutex_, and must not keep the pointer after releasing it, because
// deleteComponent removes entries.
Manager::Entry* Manager::findEntry(DataFlowComponentBase* component) {
  for (Entry& e : entries_)
    if (e.component == component) return &e;
  return nullptr;
}

const Manager::Entry* Manager::findEntry(DataFlowComponentBase* component) const {
  for (const Entry& e : entries_)
    if (e.component == component) return &e;
  return nullptr;
}

ExecutionContext* Manager::contextOf(DataFlowComponentBase* component) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Entry* e = findEntry(component);
  return e ? e->context : nullptr;
}

bool Manager::joinContext(DataFlowComponentBase* component, const std::string& group) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry* e = findEntry(component);
  // An active component may be executing in its present context, so it can't be moved; an unknown
  // component is refused too.
  if (e == nullptr || component->state() == LifeCycleState::Active) return false;
  auto& shared = sharedContexts_[group];
  // The first member sets the rate for the whole group: if it runs at 100 and the next one asks
  // for 50, both run at 100.
  if (!shared) shared = makeContext(e->context->rate());
  // The component leaves its old context before that context may be destroyed, as e->context can
  // point to the very object that reset() deletes.
  e->context->removeComponent(component);
  e->ownContext.reset();
  e->context = shared.get();
  e->context->addComponent(component);
  return true;
}

void Manager::startContexts() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  contextsStarted_ = true;
  // Grouped entries have no context of their own, so each shared context is started once, from its
  // map, however many components it has.
  for (Entry& e : entries_)
    if (e.ownContext) e.ownContext->start();
  for (auto& s : sharedContexts_) s.second->start();
}

DataFlowComponentBase* Manager::findComponent(const std::string& instanceName) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Entry& e : entries_)
    if (e.component->getInstanceName() == instanceName) return e.component;
  return nullptr;
}

// Returns a copy, so a caller can go through the list without holding the mutex. The pointers are
// valid until deleteComponent destroys the components.
std::vector<DataFlowComponentBase*> Manager::components() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<DataFlowComponentBase*> out;
  for (const Entry& e : entries_) out.push_back(e.component);
  return out;
}

void Manager::deleteComponent(DataFlowComponentBase* component) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.component == component; });
  if (it == entries_.end()) return;
  // Taking the entry out first makes this call its sole holder: a second call for the same
  // component finds nothing and returns. Releasing the mutex then lets other threads, including
  // the component's own, use the manager during the waits below.
  Entry entry = std::move(*it);
  entries_.erase(it);
  lock.unlock();
  ExecutionContext* ec = entry.context;
  // Waits however long it takes: the component must be deactivated (that
  // is what stops a motor) before it goes.
  if (component->state() == LifeCycleState::Active) ec->deactivateComponent(component);
  // A shared context keeps running, since other components may still be in it; one owned by this
  // entry is stopped for good.
  if (entry.ownContext) entry.ownContext->stop();
  ec->removeComponent(component);
  component->finalize();
  // Connections go before the component is destroyed, so that its out-ports hold none when they
  // disappear.
  for (OutPortBase* p : component->outPorts()) p->removeAllConnections();
  if (remote_) remote_->componentDestroyed(*this, *component);
  if (entry.destroy) entry.destroy(component);
}

void Manager::shutdownComponents() {
  std::vector<ExecutionContext*> contexts;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Makes the shutdown happen once, whether runManager or the destructor gets here first.
    if (shutDown_) return;
    shutDown_ = true;
    // Members of a group share a context pointer, so duplicates are filtered out and each context
    // is stopped once.
    for (Entry& e : entries_)
      if (std::find(contexts.begin(), contexts.end(), e.context) == contexts.end()) contexts.push_back(e.context);
  }
  if (remote_) remote_->managerStopping(*this);
  // Deactivate and shut down every context first (that is what stops the
  // motors), then finalize and destroy, newest first.
  for (ExecutionContext* ec : contexts) ec->stop();
  for (;;) {
    DataFlowComponentBase* last = nullptr;
    {
      // Held just long enough to read the last entry. If it were still held during
      // deleteComponent, its unlock would undo one level of the recursive lock and other threads
      // would stay blocked during the waits.
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (entries_.empty()) break;
      last = entries_.back().component;
    }
    deleteComponent(last);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Entries point into these contexts without owning them, so the map is cleared after the last
  // entry has gone.
  sharedContexts_.clear();
}

Result<> Manager::loadModule(const std::string& name) {
  auto fail = [&](const std::string& why) -> Result<> {
    managerLog().error("loadModule %s: %s", name.c_str(), why.c_str());
    return Error{why};
  };
  if (!validModuleName(name)) return fail("not a module name");
  std::string paths = config_.getProperty("manager.modules.load_path");
  if (paths.empty()) paths = defaultModulePath();
  for (const std::string& dir : Skeln::split(paths, ',')) {
    std::string path = dir + "/" + name + ".so";
    struct stat st;
    // Folders are searched in order, and the first one with a regular file of that name decides:
    // if that file fails to load, the later folders are not tried.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a run; RTLD_LOCAL
    // keeps one module's symbols from satisfying another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(dlerror());
    auto init = reinterpret_cast<ModuleInitProc>(dlsym(handle, (name + "Init").c_str()));
    if (init == nullptr) {
      dlclose(handle);
      return fail(path + " has no " + name + "Init");
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // dlopen counts references, so loading a module twice stores its handle twice and the
      // destructor's dlclose calls balance.
      modules_.push_back(handle);
    }
    // Called without the mutex held. The module's factories can be used as soon as this returns,
    // which is why applyDeployment loads modules before it creates components.
    init(this);
    return {};
  }
  return fail("not found in " + paths);
}

Result<> Manager::connect(const std::string& from, const std::string& to) {
  auto split = [](const std::string& s, std::string* comp, std::string* port) {
    // The last dot separates the port, so instance names may contain dots: "arm.left.out" is port
    // "out" of "arm.left".
    size_t dot = s.rfind('.');
    if (dot == std::string::npos) return false;
    *comp = Skeln::trim(s.substr(0, dot));
    *port = Skeln::trim(s.substr(dot + 1));
    return !comp->empty() && !port->empty();
  };
  std::string oc, op, ic, ip;
  if (!split(from, &oc, &op) || !split(to, &ic, &ip)) return Error{"expected instance.port > instance.port"};
  DataFlowComponentBase* a = findComponent(oc);
  DataFlowComponentBase* b = findComponent(ic);
  if (a == nullptr || b == nullptr) return Error{"no component " + (a == nullptr ? oc : ic)};
  OutPortBase* out = a->findOutPort(op);
  InPortBase* in = b->findInPort(ip);
  if (out == nullptr || in == nullptr) return Error{out == nullptr ? "no out-port " + from : "no in-port " + to};
  auto connected = connectPorts(*out, *in);
  if (!connected) return Error{from + " > " + to + ": " + connected.error()};
  return {};
}

bool Manager::applyDeployment() {
  // A module or a component that is missing leaves nothing to build the
  // rest on: the deployment stops at the first, with the one line that
  // says why.
  for (const std::string& m : Skeln::split(config_.getProperty("manager.modules.preload"), ','))
    if (!loadModule(m)) return false;
  for (const std::string& c : Skeln::split(config_.getProperty("manager.components.precreate"), ','))
    if (createComponent(c.c_str()) == nullptr) return false;
  bool ok = true;
  for (const auto& e : config_.entries()) {
    // 20 is the length of "manager.connections.", so "manager.connections.arm" is accepted and
    // "manager.connectionsX" is not. This lets links be spread over several keys.
    if (e.first != "manager.connections" && e.first.compare(0, 20, "manager.connections.") != 0) continue;
    for (const std::string& link : Skeln::split(e.second, ',')) {
      size_t gt = link.find('>');
      auto connected = gt == std::string::npos ? Result<>(Error{"expected out > in"})
                                               : connect(link.substr(0, gt), link.substr(gt + 1));
      // A bad link doesn't stop the loop: the remaining ones are still made and reported, and the
      // false result keeps activateManager from activating anything.
      if (!connected) {
        managerLog().error("connection \"%s\": %s", link.c_str(), connected.error().c_str());
        ok = false;
      }
    }
  }
  return ok;
}

bool Manager::activateManager() {
  // A program's output from here on: no component's thread waits on a
  // terminal, pipe or file that does not take its lines.
  if (this == processManager) ProcessOutput::install();
  if (orbAvailable() || this == processManager) initOrb();
  // Runs before the deployment, so factories registered here are available to the precreated
  // components.
  if (initProc_) initProc_(this);
  const bool deployed = applyDeployment();
  // Contexts are started before the activations below and also after a failed deployment, whose
  // components then stay inactive.
  startContexts();
  // A deployment that failed is not activated: a part of it must not drive
  // the robot while the rest is missing.
  if (!deployed) {
    if (remote_) remote_->managerActivated(*this);
    return false;
  }
  bool ok = true;
  std::string which = config_.getProperty("manager.components.activate", "none");
  for (DataFlowComponentBase* c : components()) {
    bool listed = which == "all";
    for (const std::string& n : Skeln::split(which, ','))
      if (n == c->getInstanceName()) listed = true;
    // Components that are already active, for example through initProc_, are skipped and don't
    // count as failures. One failed activation doesn't stop the others from being tried.
    if (listed && c->state() == LifeCycleState::Inactive) {
      ExecutionContext::Outcome outcome;
      if (contextOf(c)->activateComponent(c, &outcome) != RTC_OK) {
        managerLog().error("activation of %s %s", c->getInstanceName().c_str(),
                           outcome == ExecutionContext::Outcome::Withdrawn ? "did not start in time; withdrawn"
                           : outcome == ExecutionContext::Outcome::Pending ? "is still running"
                                                                           : "failed");
        ok = false;
      }
    }
  }
  if (remote_) remote_->managerActivated(*this);
  return ok;
}

// Uses the same pipe as the signal handler. The byte waits there, so a request made before
// runManager starts blocking is not lost.
void Manager::shutdown() {
  if (wakeFds_[1] >= 0) {
    char byte = 'q';
    ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
    (void)ignored;
  }
}

void Manager::runManager(bool no_block) {
  // Returns without any teardown; the components then run until the manager is destroyed.
  if (no_block) return;
  for (;;) {
    char byte;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(wakeFds_[0], &set);
    int n = ::select(wakeFds_[0] + 1, &set, nullptr, nullptr, nullptr);
    // A signal can interrupt select, giving n < 0; the loop then selects again and finds the byte
    // the handler wrote. Its value doesn't matter: one byte of either kind ends the wait.
    if (n > 0 && ::read(wakeFds_[0], &byte, 1) == 1) break;
  }
  // Components go first, while the ORB still runs, because the remote hooks are called during
  // their removal.
  shutdownComponents();
  if (!CORBA::is_nil(orb_)) {
    try {
      poa_ = PortableServer::POA::_nil();
      // The argument true waits for requests in progress to complete before the ORB is destroyed.
      orb_->shutdown(true);
      orb_->destroy();
    } catch (const CORBA::Exception&) {
    }
    orb_ = CORBA::ORB::_nil();
  }
}

}  // namespace RTC
