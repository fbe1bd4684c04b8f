#include "RemoteLayer.h"

#include <omniORB4/omniORB.h>
#include <unistd.h>
#include <omniORB4/Naming.hh>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Servants.h"
#include "rtc/Logger.h"

namespace RTC {
namespace {

// How often the names are checked: a naming service restarted without its
// data is filled again within about this long.
constexpr std::chrono::seconds kNamingCheckPeriod{2};

CosNaming::Name nameOf(const std::string& id, const char* kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = id.c_str();
  n[0].kind = kind;
  return n;
}

class RemoteLayer : public Manager::RemoteHooks {
 public:
  explicit RemoteLayer(Manager& manager) : log_("manager") {
    const Skeln::Properties& config = manager.getConfig();
    name_ = config.getProperty("manager.name", "manager" + std::to_string(::getpid()));
    nameServer_ = config.getProperty("corba.nameservers");
    poa_ = PortableServer::POA::_duplicate(manager.getPOA());
    admin_ = new ManagerAdminImpl(manager, name_);
    adminId_ = poa_->activate_object(admin_);
    if (!nameServer_.empty()) {
      connectNaming(manager.getORB());
      checker_ = std::thread([this] { checkNames(); });
    }
  }

  ~RemoteLayer() override {
    stopChecking();
    try {
      poa_->deactivate_object(adminId_.in());
    } catch (const CORBA::Exception&) {
    }
    admin_->_remove_ref();
  }

  void componentCreated(Manager& manager, DataFlowComponentBase& c) override {
    auto* servant = new ComponentAdminImpl(manager, c, poa_.in());
    PortableServer::ObjectId_var id = poa_->activate_object(servant);
    CORBA::Object_var obj = poa_->id_to_reference(id.in());
    {
      std::lock_guard<std::mutex> lock(admin_->m_mutex);
      admin_->m_admins[c.getInstanceName()] = RtcRemote::ComponentAdmin::_narrow(obj);
    }
    components_[&c] = Registered{servant, id._retn()};
    bind(c.getInstanceName(), "rtc", obj.in());
  }

  void componentDestroyed(Manager&, DataFlowComponentBase& c) override {
    auto it = components_.find(&c);
    if (it == components_.end()) return;
    unbind(c.getInstanceName(), "rtc");
    {
      std::lock_guard<std::mutex> lock(admin_->m_mutex);
      admin_->m_admins.erase(c.getInstanceName());
    }
    it->second.servant->retire();
    try {
      poa_->deactivate_object(it->second.id.in());
    } catch (const CORBA::Exception&) {
    }
    it->second.servant->_remove_ref();
    components_.erase(it);
  }

  void managerActivated(Manager&) override {
    CORBA::Object_var obj = poa_->id_to_reference(adminId_.in());
    bind(name_, "mgr", obj.in());
  }

  void managerStopping(Manager&) override {
    stopChecking();
    unbind(name_, "mgr");
  }

 private:
  struct Registered {
    ComponentAdminImpl* servant;
    PortableServer::ObjectId_var id;
  };

  // The reference is made without contacting the service, so that one
  // absent at start can still be used once it is there.
  void connectNaming(CORBA::ORB_ptr orb) {
    std::string address = "corbaloc::" + nameServer_ + "/NameService";
    try {
      CORBA::Object_var obj = orb->string_to_object(address.c_str());
      omniORB::setClientCallTimeout(obj.in(), 2000);
      naming_ = CosNaming::NamingContext::_unchecked_narrow(obj);
    } catch (const CORBA::Exception&) {
      naming_ = CosNaming::NamingContext::_nil();
    }
    if (CORBA::is_nil(naming_)) log_.error("naming service address %s is not usable", nameServer_.c_str());
  }

  // Called with mutex_ held, after a call to the naming service failed.
  void lost(const CORBA::Exception& e) {
    if (!reachable_) return;
    reachable_ = false;
    log_.error("naming service at %s cannot be reached; components run unregistered (%s; checked again every %d s)",
               nameServer_.c_str(), e._name(), static_cast<int>(kNamingCheckPeriod.count()));
  }

  void bind(const std::string& id, const char* kind, CORBA::Object_ptr obj) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_[{id, kind}] = CORBA::Object::_duplicate(obj);
    if (CORBA::is_nil(naming_) || !reachable_) return;
    try {
      naming_->rebind(nameOf(id, kind), obj);
    } catch (const CORBA::Exception& e) {
      lost(e);
    }
  }

  void unbind(const std::string& id, const char* kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.erase({id, kind});
    if (CORBA::is_nil(naming_)) return;
    try {
      naming_->unbind(nameOf(id, kind));
    } catch (const CORBA::Exception&) {
    }
  }

  // Binds again every name of ours that the naming service lacks (it was
  // restarted without its data, or was absent at start). A name bound to
  // another object is left alone: another process has taken it. While the
  // service answers and still has the manager's name, that one look-up is
  // the whole check.
  void restoreNames() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CORBA::is_nil(naming_)) return;
    int restored = 0;
    try {
      if (reachable_ && names_.count({name_, "mgr"}) != 0) {
        try {
          CORBA::Object_var bound = naming_->resolve(nameOf(name_, "mgr"));
          return;
        } catch (const CosNaming::NamingContext::NotFound&) {
        }
      }
      for (const auto& n : names_) {
        CosNaming::Name name = nameOf(n.first.first, n.first.second.c_str());
        try {
          CORBA::Object_var bound = naming_->resolve(name);
          continue;
        } catch (const CosNaming::NamingContext::NotFound&) {
        }
        naming_->bind(name, n.second.in());
        ++restored;
      }
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
      // Bound by someone else between our look-up and bind: theirs.
    } catch (const CORBA::Exception& e) {
      lost(e);
      return;
    }
    if (!reachable_) {
      reachable_ = true;
      log_.info("naming service at %s answers; %d names registered again", nameServer_.c_str(), restored);
    } else if (restored > 0) {
      log_.info("naming service at %s had lost %d of our names; registered again", nameServer_.c_str(), restored);
    }
  }

  void checkNames() {
    std::unique_lock<std::mutex> lock(checkMutex_);
    while (!stopChecking_) {
      checkWake_.wait_for(lock, kNamingCheckPeriod, [this] { return stopChecking_; });
      if (stopChecking_) break;
      lock.unlock();
      restoreNames();
      lock.lock();
    }
  }

  void stopChecking() {
    {
      std::lock_guard<std::mutex> lock(checkMutex_);
      stopChecking_ = true;
    }
    checkWake_.notify_all();
    if (checker_.joinable()) checker_.join();
  }

  Logger log_;
  std::string name_;
  std::string nameServer_;
  PortableServer::POA_var poa_;
  std::mutex mutex_;  // guards naming_, reachable_ and names_
  CosNaming::NamingContext_var naming_;
  bool reachable_ = true;                                                   // until a call says otherwise
  std::map<std::pair<std::string, std::string>, CORBA::Object_var> names_;  // (id, kind) we registered
  std::thread checker_;
  std::mutex checkMutex_;
  std::condition_variable checkWake_;
  bool stopChecking_ = false;
  ManagerAdminImpl* admin_;
  PortableServer::ObjectId_var adminId_;
  std::map<DataFlowComponentBase*, Registered> components_;
};

}  // namespace

std::unique_ptr<Manager::RemoteHooks> makeRemoteLayer(Manager& manager) {
  return std::make_unique<RemoteLayer>(manager);
}

}  // namespace RTC
