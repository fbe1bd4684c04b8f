/*
 * Moves bytes between a serial device and a pair of octet ports, at most one packet out and one
 * sample in per execution cycle. Activation opens the device into m_serial, which both directions
 * share; deactivation and abort reset it, so it is null outside that span. takePacket decides
 * whether a packet is due, and a failure reported by onExecute leads to onAborting, which closes
 * the device.
 */
#include "Corbelin.h"

#include <cstring>
#include <vector>

#include "packet.h"

// Keys and values alternate, so entries are added in pairs. The conf.default values for filename,
// baudrate and packet_size repeat the fallbacks in onInitialize; keep the two alike.
static const char* const corbelin_spec[] = {
    "implementation_id",         "Corbelin",
    "type_name",                 "Corbelin",
    "description",               "Corbelin",
    "version",                   "1.0.0",
    "vendor",                    "Harvenkel",
    "category",                  "TEST",
    "activity_type",             "PERIODIC",
    "kind",                      "DataFlowComponent",
    "max_instance",              "1",
    "language",                  "C++",
    "lang_type",                 "compile",
    "conf.default.debug",        "debug",
    "conf.default.filename",     "/dev/ttyUSB0",
    "conf.default.baudrate",     "9600",
    "conf.default.packet_size",  "12",
    "conf.__widget__.debug",     "text",
    "conf.__widget__.filename",  "text",
    "conf.__widget__.baudrate",  "text",
    "conf.__widget__.packet_size", "text",
    ""};

Corbelin::Corbelin(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_in(), m_inIn("in", m_in, RTC::InPortKind::Stream), m_out(), m_outOut("out", m_out) {}

RTC::ReturnCode_t Corbelin::onInitialize() {
  addInPort("in", m_inIn);
  addOutPort("out", m_outOut);
  // "debug" does not convert to an int, so this binding does not take.
  bindParameter("debug", m_debug, "debug");
  bindParameter("filename", m_filename, "/dev/ttyUSB0");
  bindParameter("baudrate", m_baudrate, "9600");
  bindParameter("packet_size", m_packet_size, "12");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Corbelin::onActivated(RTC::UniqueId) {
  // The old port goes first, so a failed open leaves m_serial null and the component without a
  // device.
  m_serial.reset();
  auto serial = std::make_unique<SerialPort>(m_filename.c_str(), m_baudrate);
  if (serial->fd < 0) return RTC::RTC_ERROR;
  m_serial = std::move(serial);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Corbelin::onDeactivated(RTC::UniqueId) {
  m_serial.reset();
  return RTC::RTC_OK;
}

// A device that failed is not kept open while the component sits in its
// error state; the next activation opens it afresh.
RTC::ReturnCode_t Corbelin::onAborting(RTC::UniqueId) {
  m_serial.reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Corbelin::onReset(RTC::UniqueId) { return RTC::RTC_OK; }

RTC::ReturnCode_t Corbelin::onExecute(RTC::UniqueId) {
  if (!m_serial) return RTC::RTC_OK;
  // Receiving comes first; when it fails, the input sample is left unread.
  if (deviceToPort() != RTC::RTC_OK) return RTC::RTC_ERROR;
  return portToDevice();
}

RTC::ReturnCode_t Corbelin::deviceToPort() {
  std::vector<uint8_t> packet;
  switch (corbelin::takePacket(*m_serial, m_packet_size, packet)) {
    case corbelin::PacketResult::Failed:
      return RTC::RTC_ERROR;
    case corbelin::PacketResult::None:
      return RTC::RTC_OK;
    case corbelin::PacketResult::Packet:
      break;
  }
  // Sized by what was read, not by m_packet_size: a device that hands over fewer bytes yields a
  // shorter sample.
  m_out.data.length(static_cast<CORBA::ULong>(packet.size()));
  std::memcpy(m_out.data.get_buffer(), packet.data(), packet.size());
  m_outOut.write();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Corbelin::portToDevice() {
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  m_inIn.read();
  const CORBA::ULong length = m_in.data.length();
  // An empty sample has been consumed by now, so it uses up this cycle's turn.
  if (length == 0) return RTC::RTC_OK;
  if (m_serial->Write(m_in.data.get_buffer(), length) < 0) return RTC::RTC_ERROR;
  return RTC::RTC_OK;
}

extern "C" {
void CorbelinInit(RTC::Manager* manager) {
  Skeln::Properties profile(corbelin_spec);
  manager->registerFactory(profile, RTC::Create<Corbelin>, RTC::Delete<Corbelin>);
}
}
