#include "RemoteLayer.h"

#include <omniORB4/Naming.hh>
#include <omniORB4/omniORB.h>
#include <unistd.h>

#include "Servants.h"
#include "rtc/Logger.h"

namespace RTC {
namespace {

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
    if (!nameServer_.empty()) connectNaming(manager.getORB());
  }

  ~RemoteLayer() override {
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
      std::lock_guard<std::mutex> lock(admin_->mutex);
      admin_->admins[c.getInstanceName()] = RtcRemote::ComponentAdmin::_narrow(obj);
    }
    components_[&c] = Registered{servant, id._retn()};
    bind(c.getInstanceName(), "rtc", obj.in());
  }

  void componentDestroyed(Manager&, DataFlowComponentBase& c) override {
    auto it = components_.find(&c);
    if (it == components_.end()) return;
    unbind(c.getInstanceName(), "rtc");
    {
      std::lock_guard<std::mutex> lock(admin_->mutex);
      admin_->admins.erase(c.getInstanceName());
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

  void managerStopping(Manager&) override { unbind(name_, "mgr"); }

 private:
  struct Registered {
    ComponentAdminImpl* servant;
    PortableServer::ObjectId_var id;
  };

  void connectNaming(CORBA::ORB_ptr orb) {
    std::string address = "corbaloc::" + nameServer_ + "/NameService";
    try {
      CORBA::Object_var obj = orb->string_to_object(address.c_str());
      omniORB::setClientCallTimeout(obj.in(), 2000);
      naming_ = CosNaming::NamingContext::_narrow(obj);
    } catch (const CORBA::Exception&) {
      naming_ = CosNaming::NamingContext::_nil();
    }
    if (CORBA::is_nil(naming_))
      log_.error("naming service at %s cannot be reached; components run unregistered", nameServer_.c_str());
  }

  void bind(const std::string& id, const char* kind, CORBA::Object_ptr obj) {
    if (CORBA::is_nil(naming_)) return;
    try {
      naming_->rebind(nameOf(id, kind), obj);
    } catch (const CORBA::Exception& e) {
      log_.error("naming service at %s: cannot register %s.%s (%s); components run unregistered",
                 nameServer_.c_str(), id.c_str(), kind, e._name());
      naming_ = CosNaming::NamingContext::_nil();
    }
  }

  void unbind(const std::string& id, const char* kind) {
    if (CORBA::is_nil(naming_)) return;
    try {
      naming_->unbind(nameOf(id, kind));
    } catch (const CORBA::Exception&) {
    }
  }

  Logger log_;
  std::string name_;
  std::string nameServer_;
  PortableServer::POA_var poa_;
  CosNaming::NamingContext_var naming_;
  ManagerAdminImpl* admin_;
  PortableServer::ObjectId_var adminId_;
  std::map<DataFlowComponentBase*, Registered> components_;
};

}  // namespace

std::unique_ptr<Manager::RemoteHooks> makeRemoteLayer(Manager& manager) {
  return std::make_unique<RemoteLayer>(manager);
}

}  // namespace RTC
