// Service port: offers CORBA servants to callers outside the component.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace RTC {

class CorbaPort {
 public:
  explicit CorbaPort(const char* name) : name_(name) {}
  ~CorbaPort();
  CorbaPort(const CorbaPort&) = delete;
  CorbaPort& operator=(const CorbaPort&) = delete;

  // Offers `servant` under `instance` with the interface `type_name`. The
  // servant must outlive the port; it is activated when the port is
  // registered with its component.
  bool registerProvider(const char* instance, const char* type_name, PortableServer::ServantBase& servant);

  struct Provider {
    std::string instance;
    std::string typeName;
    PortableServer::ServantBase* servant;
    PortableServer::ObjectId_var objectId;
    CORBA::Object_var object;
  };
  const std::string& name() const { return name_; }
  const std::vector<Provider>& providers() const { return providers_; }
  // The object of an activated provider; nil when unknown or not active.
  CORBA::Object_ptr providerObject(const std::string& instance) const;

  // Called by the component: activate every provider in `poa`, and
  // deactivate them again (waiting for calls in progress to end).
  void activate(PortableServer::POA_ptr poa);
  void deactivate();

 private:
  std::string name_;
  std::vector<Provider> providers_;
  PortableServer::POA_var poa_;
};

}  // namespace RTC
