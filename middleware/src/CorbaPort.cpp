/*
 * Offers servants as CORBA objects under instance names. Providers may be registered before or
 * after activate; either way a provider gets its object once there is a POA. A non-nil poa_ marks
 * the port as active, and deactivate sets it back to nil.
 */
#include "rtc/CorbaPort.h"

#include <chrono>
#include <thread>

namespace RTC {

CorbaPort::~CorbaPort() { deactivate(); }

bool CorbaPort::registerProvider(const char* instance, const char* type_name, PortableServer::ServantBase& servant) {
  for (const auto& p : providers_)
    if (p.instance == instance) return false;
  Provider p;
  p.instance = instance;
  p.typeName = type_name;
  p.servant = &servant;
  providers_.push_back(std::move(p));
  // The port is already active, so activate will not come round again for this provider.
  if (!CORBA::is_nil(poa_)) {
    Provider& added = providers_.back();
    added.objectId = poa_->activate_object(added.servant);
    added.object = poa_->id_to_reference(added.objectId.in());
  }
  return true;
}

CORBA::Object_ptr CorbaPort::providerObject(const std::string& instance) const {
  // The caller owns the duplicated reference and must release it. A provider that is not active
  // gives nil, like an unknown name.
  for (const auto& p : providers_)
    if (p.instance == instance && !CORBA::is_nil(p.object)) return CORBA::Object::_duplicate(p.object);
  return CORBA::Object::_nil();
}

void CorbaPort::activate(PortableServer::POA_ptr poa) {
  if (CORBA::is_nil(poa) || !CORBA::is_nil(poa_)) return;
  poa_ = PortableServer::POA::_duplicate(poa);
  for (auto& p : providers_) {
    p.objectId = poa_->activate_object(p.servant);
    p.object = poa_->id_to_reference(p.objectId.in());
  }
}

void CorbaPort::deactivate() {
  if (CORBA::is_nil(poa_)) return;
  for (auto& p : providers_) {
    if (p.objectId.operator->() == nullptr) continue;
    try {
      poa_->deactivate_object(p.objectId.in());
    } catch (const CORBA::Exception&) {
    }
    // The servant is a member of its component: wait until the POA has let
    // go of it (calls in progress ended) before the component may go.
    for (int i = 0; i < 200 && p.servant->_refcount_value() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p.object = CORBA::Object::_nil();
  }
  poa_ = PortableServer::POA::_nil();
}

}  // namespace RTC
