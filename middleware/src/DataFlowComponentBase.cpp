/*
 * Holds what components have in common: their ports, configuration, logger and lifecycle hooks.
 * Ports are registered by pointer and looked up by name. initialize takes the component to
 * Inactive and finalize ends it; between the two, the execution context set by attachContext calls
 * the hooks and moves the state.
 */
#include "rtc/DataFlowComponentBase.h"

#include "rtc/ExecutionContext.h"
#include "rtc/Manager.h"

namespace RTC {

DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : m_manager(manager), m_log(), m_config(m_log) {}

DataFlowComponentBase::~DataFlowComponentBase() {
  for (CorbaPort* p : m_servicePorts) p->deactivate();
}

// The default hooks succeed, so a component overrides only those it needs. Any other code from
// onActivated, onExecute or onDeactivated makes the execution context put the component into its
// error state.
ReturnCode_t DataFlowComponentBase::onInitialize() { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onFinalize() { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onStartup(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onShutdown(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onActivated(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onDeactivated(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onExecute(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onAborting(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onError(UniqueId) { return RTC_OK; }
ReturnCode_t DataFlowComponentBase::onReset(UniqueId) { return RTC_OK; }

// A port answers to the name it was built with, so a registration under
// another name would leave it reachable by neither; it is refused.
bool DataFlowComponentBase::portNameAccepted(const char* name, const PortBase& port) const {
  if (port.name() != name) {
    m_log.error("port \"%s\" registered as \"%s\": the names must agree; not registered", port.name().c_str(), name);
    return false;
  }
  // Data ports share one set of names: an InPort and an OutPort of the same component cannot both
  // be called "data".
  if (findInPort(name) != nullptr || findOutPort(name) != nullptr) {
    m_log.error("port \"%s\" registered twice; the second is not registered", name);
    return false;
  }
  return true;
}

bool DataFlowComponentBase::registerInPort(const char* name, InPortBase& port) {
  if (!portNameAccepted(name, port)) return false;
  // Only the pointer is kept, so the port must stay alive and in place as long as it can be looked
  // up.
  m_inPorts.push_back(&port);
  return true;
}

bool DataFlowComponentBase::registerOutPort(const char* name, OutPortBase& port) {
  if (!portNameAccepted(name, port)) return false;
  m_outPorts.push_back(&port);
  return true;
}

bool DataFlowComponentBase::registerPort(CorbaPort& port) {
  // Compared with the other service ports only; a data port may have the same name. The refusal is
  // not logged, so the caller learns of it from the result alone.
  if (findServicePort(port.name()) != nullptr) return false;
  m_servicePorts.push_back(&port);
  if (m_manager != nullptr && m_manager->orbAvailable()) port.activate(m_manager->getPOA());
  return true;
}

InPortBase* DataFlowComponentBase::findInPort(const std::string& name) const {
  for (InPortBase* p : m_inPorts)
    if (p->name() == name) return p;
  return nullptr;
}

OutPortBase* DataFlowComponentBase::findOutPort(const std::string& name) const {
  for (OutPortBase* p : m_outPorts)
    if (p->name() == name) return p;
  return nullptr;
}

CorbaPort* DataFlowComponentBase::findServicePort(const std::string& name) const {
  for (CorbaPort* p : m_servicePorts)
    if (p->name() == name) return p;
  return nullptr;
}

// The order matters: the logger has its name and the sets are loaded before onInitialize runs, so
// that the hook can log and use them. Values are converted after it, which also reaches parameters
// bound inside the hook. Inactive comes last, and since activation demands that state, a component
// that failed here cannot be activated.
Result<> DataFlowComponentBase::initialize(const std::string& instanceName, const Skeln::Properties& properties) {
  m_instanceName = instanceName;
  m_properties = properties;
  m_log.setName(instanceName);
  m_config.loadSets(m_properties);
  const CallbackOutcome outcome = runGuarded(this, [this] { return onInitialize(); });
  // The text is present for standard and CORBA exceptions; anything else thrown gives the bare
  // message.
  if (outcome.threw) return Error{outcome.what ? "onInitialize threw: " + *outcome.what : "onInitialize threw"};
  if (outcome.code != RTC_OK)
    return Error{outcome.given.empty() ? "onInitialize returned an error"
                                       : "onInitialize returned an error: " + outcome.given};
  // The active set's values replace the bound defaults; one that does not
  // convert stops the creation rather than leave a default in its place.
  auto updated = m_config.update();
  if (!updated) return updated;
  setState(LifeCycleState::Inactive);
  return {};
}

void DataFlowComponentBase::finalize() {
  // Makes a second call harmless: onFinalize runs once.
  if (state() == LifeCycleState::Finalized) return;
  // A throw is logged and the shutdown goes on, so the service ports are still withdrawn. An error
  // code that is merely returned is ignored.
  if (runGuarded(this, [this] { return onFinalize(); }).threw) m_log.error("onFinalize threw");
  for (CorbaPort* p : m_servicePorts) p->deactivate();
  setState(LifeCycleState::Finalized);
}

void DataFlowComponentBase::attachContext(ExecutionContext* context, UniqueId id) {
  m_context = context;
  m_contextId = id;
}

}  // namespace RTC
