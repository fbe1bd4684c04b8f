// Serial port bridge: publishes fixed-size packets of the bytes that a
// serial device receives, and writes the bytes of each input sample to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BasicTypes.hh"
#include "SerialPort.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Corbelin : public RTC::DataFlowComponentBase {
 public:
  explicit Corbelin(RTC::Manager* manager);
  ~Corbelin() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

  // Cycles that ended with more bytes waiting than the backlog threshold.
  uint64_t backlogCount() const { return m_backlogCount; }

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Corbelin>& declaration();

 private:
  RTC::ReturnCode_t deviceToPort();
  RTC::ReturnCode_t portToDevice();
  void publish(const std::vector<uint8_t>& packet);
  // Empty when the packet size fits the device's receive queue, else why not.
  std::string packetSizeProblem() const;
  void noteBacklog(int waiting, int packets);

  RTC::TimedOctetSeq m_in;
  RTC::InPort<RTC::TimedOctetSeq> m_inIn;
  RTC::TimedOctetSeq m_out;
  RTC::OutPort<RTC::TimedOctetSeq> m_outOut;

  int m_debug = 0;  // bound for the configuration tools; nothing reads it
  std::string m_filename;
  int m_baudrate = 0;
  int m_packet_size = 0;

  // Open from a successful activation until deactivation or an error.
  std::unique_ptr<SerialPort> m_serial;
  int m_rxCapacity = -1;  // of the open device's receive queue; negative when unknown
  uint64_t m_backlogCount = 0;
  bool m_backlogLogged = false;  // once per activation
};

extern "C" {
void CorbelinInit(RTC::Manager* manager);
}
