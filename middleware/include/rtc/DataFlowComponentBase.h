// Base of every data-flow component: lifecycle callbacks, port
// registration, configuration binding and the component logger.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "rtc/ConfigAdmin.h"
#include "rtc/CorbaPort.h"
#include "rtc/Logger.h"
#include "rtc/PortBase.h"
#include "rtc/Properties.h"
#include "rtc/Result.h"
#include "rtc/ReturnCode.h"

namespace RTC {

class Manager;
class ExecutionContext;

class DataFlowComponentBase {
 public:
  explicit DataFlowComponentBase(Manager* manager);
  virtual ~DataFlowComponentBase();
  DataFlowComponentBase(const DataFlowComponentBase&) = delete;
  DataFlowComponentBase& operator=(const DataFlowComponentBase&) = delete;

  // Lifecycle callbacks; the defaults do nothing and return RTC_OK.
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId ec_id);
  virtual ReturnCode_t onShutdown(UniqueId ec_id);
  virtual ReturnCode_t onActivated(UniqueId ec_id);
  virtual ReturnCode_t onDeactivated(UniqueId ec_id);
  virtual ReturnCode_t onExecute(UniqueId ec_id);
  virtual ReturnCode_t onAborting(UniqueId ec_id);
  virtual ReturnCode_t onError(UniqueId ec_id);
  virtual ReturnCode_t onReset(UniqueId ec_id);

  // Port registration (the result says whether the name was free).
  bool registerInPort(const char* name, InPortBase& port);
  bool addInPort(const char* name, InPortBase& port) { return registerInPort(name, port); }
  bool registerOutPort(const char* name, OutPortBase& port);
  bool addOutPort(const char* name, OutPortBase& port) { return registerOutPort(name, port); }
  bool registerPort(CorbaPort& port);

  template <class V>
  bool bindParameter(const char* name, V& variable, const char* defaultText) {
    return m_config.bind(name, variable, defaultText);
  }

  // Introspection, for the manager, the tools and tests.
  const std::string& getInstanceName() const { return m_instanceName; }
  std::string getTypeName() const { return m_properties.getProperty("type_name"); }
  const Skeln::Properties& getProperties() const { return m_properties; }
  InPortBase* findInPort(const std::string& name) const;
  OutPortBase* findOutPort(const std::string& name) const;
  CorbaPort* findServicePort(const std::string& name) const;
  const std::vector<InPortBase*>& inPorts() const { return m_inPorts; }
  const std::vector<OutPortBase*>& outPorts() const { return m_outPorts; }
  const std::vector<CorbaPort*>& servicePorts() const { return m_servicePorts; }
  ConfigAdmin& configuration() { return m_config; }
  const Logger& logger() const { return m_log; }
  LifeCycleState state() const { return m_state.load(); }
  ExecutionContext* getExecutionContext() const { return m_context; }
  Manager* getManager() const { return m_manager; }

  // Driven by the manager and the execution context; components do not
  // call these.
  // onInitialize, then the active configuration set; the error says why
  // the component cannot be used.
  Result<> initialize(const std::string& instanceName, const Skeln::Properties& properties);
  void finalize();
  void attachContext(ExecutionContext* context, UniqueId id);
  UniqueId contextId() const { return m_contextId; }
  void setState(LifeCycleState state) { m_state.store(state); }
  // The reason given with the callback's RTC_ERROR, then forgotten; empty
  // when none was given.
  std::string takeErrorReason() { return std::move(m_errorReason); }

 protected:
  // Returns RTC_ERROR and keeps `reason` (say, the device and the cause)
  // for the error line that the middleware writes about the failing
  // callback: `return failWith("...");`.
  ReturnCode_t failWith(std::string reason) {
    m_errorReason = std::move(reason);
    return RTC_ERROR;
  }

  Manager* m_manager;
  // The component logger; named after the instance.
  Logger m_log;
  ConfigAdmin m_config;

 private:
  bool portNameAccepted(const char* name, const PortBase& port) const;
  std::string m_instanceName;
  Skeln::Properties m_properties;
  std::vector<InPortBase*> m_inPorts;
  std::vector<OutPortBase*> m_outPorts;
  std::vector<CorbaPort*> m_servicePorts;
  std::atomic<LifeCycleState> m_state{LifeCycleState::Created};
  ExecutionContext* m_context = nullptr;
  UniqueId m_contextId = 0;
  // Set and taken on the thread that runs the callback.
  std::string m_errorReason;
};

// Factory functions that components give to Manager::registerFactory.
typedef DataFlowComponentBase* (*RtcNewFunc)(Manager*);
typedef void (*RtcDeleteFunc)(DataFlowComponentBase*);

template <class T>
DataFlowComponentBase* Create(Manager* manager) {
  return new T(manager);
}
template <class T>
void Delete(DataFlowComponentBase* component) {
  delete component;  // null is accepted
}

}  // namespace RTC
