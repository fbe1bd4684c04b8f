/*
 * Bridges a serial device and two data ports. Activation opens the device and checks packet_size
 * against what the device can hold. A cycle first publishes packets taken from the device and then
 * writes a newly arrived input sample to it. Both directions share m_serial, which activation
 * fills and deactivation or an abort clears, and device errors are reported through failWith.
 */
#include "Corbelin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "packet.h"

const RTC::Declaration<Corbelin>& Corbelin::declaration() {
  static const RTC::Declaration<Corbelin> d{
      {{"implementation_id", "Corbelin"},
       {"type_name", "Corbelin"},
       {"description", "Corbelin"},
       {"version", "1.0.0"},
       {"vendor", "Harvenkel"},
       {"category", "TEST"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "1"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Corbelin::m_inIn>("bytes to send to the device, every sample counts"),
       RTC::port<&Corbelin::m_outOut>("whole packets read from the device")},
      {RTC::param<&Corbelin::m_debug>("debug", "debug",
                                      "debug switch (its default does not convert, so it stays unbound)")
           .withWidget("text"),
       RTC::param<&Corbelin::m_filename>("filename", "/dev/ttyUSB0", "serial device").withWidget("text"),
       RTC::param<&Corbelin::m_baudrate>("baudrate", "9600", "line speed [baud]").withWidget("text"),
       RTC::param<&Corbelin::m_packet_size>("packet_size", "12", "bytes per packet").withWidget("text")}};
  return d;
}

Corbelin::Corbelin(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in(),
      m_inIn("in", m_in, RTC::InPortKind::Stream),
      m_out(),
      m_outOut("out", m_out) {}

RTC::ReturnCode_t Corbelin::onInitialize() {
  declaration().registerPorts(*this);
  // "debug" does not convert to an int, so this binding does not take.
  declaration().bindParameters(*this);
  return RTC::RTC_OK;
}

namespace {

// A write may hold the cycle this many periods while the device drains.
constexpr double kWriteDeadlineCycles = 3;

// At 100 Hz a period is 10 ms and the deadline 30 ms. At 10000 Hz three periods are 0.3 ms, which
// rounds to 0, so the lower bound raises it to 1 ms.
std::chrono::milliseconds write_deadline(const RTC::ExecutionContext* context) {
  const double periodMs = 1000.0 / context->rate();
  return std::chrono::milliseconds(std::max<long>(1, std::lround(kWriteDeadlineCycles * periodMs)));
}

}  // namespace

RTC::ReturnCode_t Corbelin::onActivated(RTC::UniqueId) {
  m_serial.reset();
  auto serial = std::make_unique<SerialPort>(m_filename.c_str(), m_baudrate);
  if (serial->fd < 0) return failWith(serial->LastError());
  if (getExecutionContext() != nullptr) serial->SetWriteDeadline(write_deadline(getExecutionContext()));
  // The port is stored before the size check because packetSizeProblem() reads m_serial and
  // m_rxCapacity. A failed open has returned by now and left m_serial empty.
  m_serial = std::move(serial);
  m_rxCapacity = m_serial->RxCapacity();
  // Clearing the flag allows one backlog warning per activation; m_backlogCount is not cleared
  // here and counts on.
  m_backlogLogged = false;
  const std::string problem = packetSizeProblem();
  if (!problem.empty()) {
    m_serial.reset();
    return failWith(problem);
  }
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
  // A failed read ends the cycle, so a waiting input sample is neither read nor written.
  if (deviceToPort() != RTC::RTC_OK) return RTC::RTC_ERROR;
  return portToDevice();
}

// Returns an empty string when there is nothing to report. A negative capacity skips the check.
// The message uses m_serial, so the port must be open when this is called.
std::string Corbelin::packetSizeProblem() const {
  if (m_rxCapacity < 0 || m_packet_size <= corbelin::largest_packet_size(m_rxCapacity)) return "";
  return Skeln::sprintf(
      "%s: packet_size %d cannot be received: the device holds at most %d bytes waiting, "
      "so packet_size is at most %d",
      m_serial->Path().c_str(), m_packet_size, m_rxCapacity, corbelin::largest_packet_size(m_rxCapacity));
}

RTC::ReturnCode_t Corbelin::deviceToPort() {
  // packet_size may change while active: a size the device cannot hold
  // would never publish, so it is an error rather than silence.
  const std::string problem = packetSizeProblem();
  if (!problem.empty()) return failWith(problem);
  // The callback writes to the out port at once, so packets handed to it before a failure have
  // already been published.
  const corbelin::Taken taken = corbelin::take_packets(*m_serial, m_packet_size, corbelin::kMaxPacketsPerCycle,
                                                       [this](const std::vector<uint8_t>& packet) { publish(packet); });
  if (taken.failed) return failWith(m_serial->LastError());
  // The threshold is computed only for a non-negative capacity and a size of at least 1. A backlog
  // is noted but does not fail the cycle.
  if (m_packet_size >= 1 && m_rxCapacity >= 0 &&
      taken.waiting > corbelin::backlog_threshold(m_rxCapacity, m_packet_size))
    noteBacklog(taken.waiting, taken.packets);
  return RTC::RTC_OK;
}

void Corbelin::publish(const std::vector<uint8_t>& packet) {
  // The length is set first so that the buffer has room for the copy. m_out is reused, so this
  // also shortens it after packet_size was lowered.
  m_out.data.length(static_cast<CORBA::ULong>(packet.size()));
  std::memcpy(m_out.data.get_buffer(), packet.data(), packet.size());
  m_outOut.write();
}

void Corbelin::noteBacklog(int waiting, int packets) {
  // Counting comes before the early return, so cycles after the logged one are counted too.
  ++m_backlogCount;
  if (m_backlogLogged) return;
  m_backlogLogged = true;
  m_log.warn(
      "%s: %d bytes still wait after %d packets were taken this cycle; they arrive faster than "
      "they are taken and bytes beyond %d are lost (such cycles are counted, this is logged once)",
      m_serial->Path().c_str(), waiting, packets, m_rxCapacity);
}

RTC::ReturnCode_t Corbelin::portToDevice() {
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  // One read is made per cycle at most. An empty sample is consumed here without reaching the
  // device.
  m_inIn.read();
  const CORBA::ULong length = m_in.data.length();
  if (length == 0) return RTC::RTC_OK;
  if (m_serial->Write(m_in.data.get_buffer(), length) < 0) return failWith(m_serial->LastError());
  return RTC::RTC_OK;
}

extern "C" {
// C linkage keeps the name unmangled, so the function can be looked up by that name in a shared
// library.
void CorbelinInit(RTC::Manager* manager) {
  manager->registerFactory(Corbelin::declaration().profile(), RTC::Create<Corbelin>, RTC::Delete<Corbelin>);
}
}
