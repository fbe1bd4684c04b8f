// The manager: owns the ORB, the component factories, the components, their
// execution contexts and the connections made from its configuration.
#pragma once

#include <omniORB4/CORBA.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/DataFlowComponentBase.h"
#include "rtc/ExecutionContext.h"
#include "rtc/Properties.h"
#include "rtc/Result.h"

namespace RTC {

class Manager;
typedef void (*ModuleInitProc)(Manager* manager);

class Manager {
 public:
  // The process-wide manager, configured from the command line:
  //   -f FILE        read the manager configuration from FILE
  //   -o key:value   set one configuration entry (after the files)
  //   -h, --help     print the usage on standard output
  // Returns null (after printing why) when the command line or a file is bad
  // or the ORB cannot start, and after printing the usage for -h or --help;
  // it never ends the process.
  static Manager* init(int argc, char** argv);
  // Whether the last init printed the usage for -h or --help (the program
  // then ends with status 0, not as for a bad command line).
  static bool helpShown();
  // The process-wide manager, or null before init.
  static Manager* instance();

  // A manager of its own, for tests and embedding; it does not install
  // signal handlers.
  explicit Manager(const Skeln::Properties& config = Skeln::Properties());
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void setModuleInitProc(ModuleInitProc proc) { initProc_ = proc; }
  // Starts the ORB's request handling, calls the module init procedure,
  // loads the configured modules, creates the configured components, makes
  // the configured connections and activates what the configuration says.
  // False when a part of that failed (each failure logged); a module or a
  // component that fails stops the rest, and a deployment that failed is
  // not activated.
  bool activateManager();
  // Blocks until shutdown (SIGINT, SIGTERM, SIGHUP or shutdown()) and then shuts
  // down in order. With no_block true it returns at once.
  void runManager(bool no_block = false);
  // Asks runManager to return; safe from any thread.
  void shutdown();
  // The orderly shutdown: deactivate every active component, onShutdown,
  // finalize and destroy. Idempotent.
  void shutdownComponents();

  bool registerFactory(const Skeln::Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy);
  bool hasFactory(const std::string& implementationId) const;
  // "Name" or "Name?instance_name=foo&exec_cxt.periodic.rate=10". Null,
  // after logging why, when the component cannot be created (see
  // tryCreateComponent).
  DataFlowComponentBase* createComponent(const char* creation);
  // The component, or why it cannot be created, naming it ("Gandry0:
  // parameter 03_th: \"nan\" is not a finite number"): no factory, its
  // max_instance reached, a name taken, a configuration file that cannot
  // be read, onInitialize failing, or a value of its active configuration
  // set that does not convert. Logs nothing.
  Result<DataFlowComponentBase*> tryCreateComponent(const std::string& creation);
  void deleteComponent(DataFlowComponentBase* component);
  DataFlowComponentBase* findComponent(const std::string& instanceName) const;
  std::vector<DataFlowComponentBase*> components() const;

  // Loads modules/<name>.so from the load path ("manager.modules.load_path",
  // comma separated; never the working directory unless it is listed) and
  // calls its <name>Init. With no load path configured, the modules are
  // looked for beside the running executable: ../lib/robot-navigation
  // (installed tree), then ../modules (build tree).
  // A module that cannot be loaded is also logged.
  Result<> loadModule(const std::string& name);

  // Connects "instance.port" to "instance.port" within this process.
  Result<> connect(const std::string& from, const std::string& to);

  // Execution contexts.
  ExecutionContext* contextOf(DataFlowComponentBase* component) const;
  // Moves `component` to the shared context named `group` (created at the
  // rate of its first member).
  bool joinContext(DataFlowComponentBase* component, const std::string& group);
  // Starts every context (done by activateManager).
  void startContexts();

  Skeln::Properties& getConfig() { return config_; }
  CORBA::ORB_ptr getORB();
  PortableServer::POA_ptr getPOA();
  bool orbAvailable() const { return !CORBA::is_nil(orb_); }

  // Hooks for the remote layer (set by it when linked).
  struct RemoteHooks {
    virtual ~RemoteHooks() = default;
    virtual void componentCreated(Manager&, DataFlowComponentBase&) {}
    virtual void componentDestroyed(Manager&, DataFlowComponentBase&) {}
    virtual void managerActivated(Manager&) {}
    virtual void managerStopping(Manager&) {}
  };
  void setRemoteHooks(std::unique_ptr<RemoteHooks> hooks);

 private:
  struct Factory {
    Skeln::Properties profile;
    RtcNewFunc create;
    RtcDeleteFunc destroy;
    int created = 0;
  };
  struct Entry {
    DataFlowComponentBase* component;
    RtcDeleteFunc destroy;
    std::unique_ptr<ExecutionContext> ownContext;  // null when in a shared one
    ExecutionContext* context;
  };
  std::unique_ptr<ExecutionContext> makeContext(double rate) const;
  Entry* findEntry(DataFlowComponentBase* component);
  const Entry* findEntry(DataFlowComponentBase* component) const;
  bool applyDeployment();
  void initOrb();

  Skeln::Properties config_;
  ModuleInitProc initProc_ = nullptr;
  mutable std::recursive_mutex mutex_;
  std::map<std::string, Factory> factories_;
  std::vector<Entry> entries_;
  std::map<std::string, std::unique_ptr<ExecutionContext>> sharedContexts_;
  std::vector<void*> modules_;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
  std::unique_ptr<RemoteHooks> remote_;
  bool shutDown_ = false;
  bool contextsStarted_ = false;
  int wakeFds_[2] = {-1, -1};
};

}  // namespace RTC
