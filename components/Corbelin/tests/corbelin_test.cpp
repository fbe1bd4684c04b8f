/*
 * Runs the component in a harness against a pseudo-terminal instead of hardware: the test plays
 * the remote end on the master side, and the component opens the slave path as its device. Probes
 * on both ports supply input samples and collect output. Bytes move only once a test activates the
 * component and steps it, so the checks look at the effect of a known number of cycles. The count
 * of open descriptors shows whether the device is held or closed.
 */
#include <sys/ioctl.h>
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corbelin.h"
#include "PseudoTerminal.h"
#include "rtc/testing/Harness.h"

using RTC::testing::Harness;
using serial_testing::PseudoTerminal;
using serial_testing::sequence;

namespace {

std::vector<uint8_t> bytesOf(const RTC::TimedOctetSeq& sample) {
  const CORBA::Octet* data = sample.data.get_buffer();
  return std::vector<uint8_t>(data, data + sample.data.length());
}

RTC::TimedOctetSeq sampleOf(const std::vector<uint8_t>& bytes) {
  RTC::TimedOctetSeq sample;
  // The sequence needs its length before elements are assigned, since indexing does not grow it.
  sample.data.length(static_cast<CORBA::ULong>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) sample.data[static_cast<CORBA::ULong>(i)] = bytes[i];
  return sample;
}

// A bridge on a pseudo-terminal, with probes on both ports.
class CorbelinOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // The component must exist before the probes can attach, and the filename is set before
    // activation because onActivated is where it is used.
    c = h.create(CorbelinInit, "Corbelin");
    ASSERT_NE(c, nullptr);
    out = h.listen<RTC::TimedOctetSeq>(c, "out");
    in = h.feed<RTC::TimedOctetSeq>(c, "in");
    set("filename", pty.slavePath());
  }
  void set(const char* name, const std::string& value) {
    ASSERT_TRUE(c->configuration().requestValue(name, value)) << name;
  }
  std::vector<std::vector<uint8_t>> published() {
    std::vector<std::vector<uint8_t>> packets;
    // drain empties the probe, so a later call sees only newer packets. The component does not
    // stamp its samples, hence the zero times.
    for (const auto& sample : out->drain()) {
      EXPECT_EQ(sample.tm.sec, 0u);
      EXPECT_EQ(sample.tm.nsec, 0u);
      packets.push_back(bytesOf(sample));
    }
    return packets;
  }

  // Members are destroyed in reverse order: the probes go before the harness that created the
  // component, and the pseudo-terminal outlives them all.
  PseudoTerminal pty;
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedOctetSeq>> out;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedOctetSeq>> in;
};

using Packets = std::vector<std::vector<uint8_t>>;

}  // namespace

TEST(Corbelin, ProfilePortsAndParameters) {
  Harness h;
  auto* c = h.create(CorbelinInit, "Corbelin");
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  const std::pair<const char*, const char*> profile[] = {
      {"implementation_id", "Corbelin"}, {"type_name", "Corbelin"},       {"description", "Corbelin"},
      {"version", "1.0.0"},              {"vendor", "Harvenkel"},         {"category", "TEST"},
      {"activity_type", "PERIODIC"},     {"kind", "DataFlowComponent"},   {"max_instance", "1"},
      {"language", "C++"},               {"lang_type", "compile"},        {"conf.default.debug", "debug"},
      {"conf.default.filename", "/dev/ttyUSB0"}, {"conf.default.baudrate", "9600"},
      {"conf.default.packet_size", "12"}, {"conf.__widget__.packet_size", "text"},
  };
  for (const auto& entry : profile) EXPECT_EQ(p.getProperty(entry.first), entry.second) << entry.first;
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "");

  ASSERT_NE(c->findInPort("in"), nullptr);
  ASSERT_NE(c->findOutPort("out"), nullptr);
  EXPECT_EQ(c->findInPort("in")->typeName(), "TimedOctetSeq");
  EXPECT_EQ(c->findOutPort("out")->typeName(), "TimedOctetSeq");
  // "debug" is no integer: the parameter never binds, so setting it does nothing.
  EXPECT_FALSE(c->configuration().isBound("debug"));
  EXPECT_FALSE(c->configuration().requestValue("debug", "1"));
  for (const char* name : {"filename", "baudrate", "packet_size"})
    EXPECT_TRUE(c->configuration().isBound(name)) << name;
}

TEST_F(CorbelinOnPty, PublishesOnePacketPerCycleOnceAWholePacketWaits) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);

  // 12 waiting: exactly one packet.
  ASSERT_TRUE(pty.send(sequence(12, 1), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 1)}));
  EXPECT_EQ(pty.waiting(), 0);

  // 13 waiting: the first 12, one byte stays for a later packet.
  ASSERT_TRUE(pty.send(sequence(13, 101), 13));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 101)}));
  EXPECT_EQ(pty.waiting(), 1);
  h.step(c);
  EXPECT_TRUE(published().empty());
  // Byte 113 was left over, so 11 new bytes make up the 12 that have to be waiting; the packet
  // joins both sends.
  ASSERT_TRUE(pty.send(sequence(11, 114), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 113)}));

  // 40 waiting: three packets in three cycles, four bytes stay.
  ASSERT_TRUE(pty.send(sequence(40, 1), 40));
  h.step(c);
  EXPECT_EQ(published().size(), 1u);
  // Bytes 1 to 12 went in the previous step. These three cycles find 28, 16 and 4 waiting, so the
  // last publishes nothing and bytes 37 to 40 remain.
  h.step(c, 3);
  EXPECT_EQ(published(), (Packets{sequence(12, 13), sequence(12, 25)}));
  EXPECT_EQ(pty.waiting(), 4);
  ASSERT_TRUE(pty.send(sequence(8, 41), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 37)}));
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

TEST_F(CorbelinOnPty, PacketSizeIsReadEveryCycleAndOutOfRangeSizesReadNothing) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  ASSERT_TRUE(pty.send(sequence(20), 20));
  // One just below the range, one negative and one just above kMaxPacketSize (4096): takePacket
  // returns None before asking the device, so the 20 bytes stay and the component remains active.
  for (const char* size : {"0", "-3", "4097"}) {
    set("packet_size", size);
    h.step(c);
    EXPECT_TRUE(published().empty()) << size;
    EXPECT_EQ(pty.waiting(), 20) << size;
  }
  set("packet_size", "5");
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(5)}));
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

TEST_F(CorbelinOnPty, WritesOneInputSamplePerCycleWholeAndInOrder) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  ASSERT_TRUE(in->write(sampleOf(sequence(5, 10))));
  ASSERT_TRUE(in->write(sampleOf(sequence(3, 50))));
  h.step(c);
  EXPECT_EQ(pty.receive(5), sequence(5, 10));
  EXPECT_FALSE(pty.masterHasData());  // the second waits for the next cycle
  h.step(c);
  EXPECT_EQ(pty.receive(3), sequence(3, 50));

  ASSERT_TRUE(in->write(RTC::TimedOctetSeq()));  // empty: nothing to send
  h.step(c);
  EXPECT_FALSE(pty.masterHasData());
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

TEST_F(CorbelinOnPty, AMissingDeviceFailsActivationAndALaterValidOneWorks) {
  set("filename", "/nonexistent/ttyUSB0");
  EXPECT_EQ(h.activate(c), RTC::RTC_ERROR);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
  EXPECT_EQ(pty.openCount(), 1);  // the probe alone

  // A failed activation leaves the component in its error state, which has to be reset before it
  // can be activated again.
  ASSERT_EQ(h.reset(c), RTC::RTC_OK);
  set("filename", pty.slavePath());
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 2);
  ASSERT_TRUE(pty.send(sequence(12), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12)}));
}

TEST_F(CorbelinOnPty, DeactivationClosesTheDeviceAndActivationReopensItWithTheCurrentSettings) {
  set("baudrate", "115200");
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 2);
  set("baudrate", "38400");  // taken at the next activation only
  h.step(c);
  termios tio;
  // Line settings belong to the terminal, not to one descriptor, so the probe sees the rate that
  // the component set.
  ASSERT_EQ(tcgetattr(pty.probe(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));

  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 1);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 2);
  ASSERT_EQ(tcgetattr(pty.probe(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));
}

TEST_F(CorbelinOnPty, UnpluggingIsAnErrorAndTheDeviceIsClosed) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // With the default packet size the cycle first asks the device what waits, and only after that
  // would it come to this sample.
  ASSERT_TRUE(in->write(sampleOf(sequence(4))));
  EXPECT_EQ(pty.openCount(), 2);
  pty.closeMaster();
  h.step(c);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(pty.openCount(), 1);  // the probe alone
}

TEST_F(CorbelinOnPty, AFailedWriteIsAnErrorAndTheDeviceIsClosed) {
  set("packet_size", "0");  // not even asked what waits: the write alone fails
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 2);
  pty.closeMaster();
  ASSERT_TRUE(in->write(sampleOf(sequence(4))));
  // Size 0 makes deviceToPort return RTC_OK without touching the device, so the cycle gets to
  // portToDevice, where Write reports the failure. The error return then leads to onAborting,
  // which drops the port.
  h.step(c);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
  EXPECT_EQ(pty.openCount(), 1);
}
