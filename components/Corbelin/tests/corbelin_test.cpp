/*
 * Runs the bridge component against a pseudo-terminal, so that a real terminal queue and real line
 * settings sit behind it while the test plays the peer on the master side. A Bridge holds the
 * terminal, the harness and a probe on each port; a test sets parameters, activates, then steps
 * one cycle at a time and compares published samples, bytes still waiting and log lines. The
 * device path and baud rate have to be set before activation, because that is when the device is
 * opened. Expected packets are cut from numbered sequences, so a lost or reordered byte shows up
 * as a mismatch.
 */
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corbelin.h"
#include "PseudoTerminal.h"
#include "packet.h"
#include "rtc/testing/Harness.h"

using RTC::testing::Harness;
using RTC::testing::LogCapture;
using serial_testing::PseudoTerminal;
using serial_testing::sequence;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> bytesOf(const RTC::TimedOctetSeq& sample) {
  const CORBA::Octet* data = sample.data.get_buffer();
  return std::vector<uint8_t>(data, data + sample.data.length());
}

RTC::TimedOctetSeq sampleOf(const std::vector<uint8_t>& bytes) {
  RTC::TimedOctetSeq sample;
  // The length has to be set before the elements are assigned, since indexing a CORBA sequence
  // past its length is undefined.
  sample.data.length(static_cast<CORBA::ULong>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) sample.data[static_cast<CORBA::ULong>(i)] = bytes[i];
  return sample;
}

// A bridge on a pseudo-terminal, with probes on both ports.
struct Bridge {
  Bridge() {
    // These checks are EXPECT and not ASSERT because a fatal gtest assertion returns from its
    // function, which a constructor does not allow.
    EXPECT_TRUE(pty.ok());
    c = h.create(CorbelinInit, "Corbelin");
    EXPECT_NE(c, nullptr);
    out = h.listen<RTC::TimedOctetSeq>(c, "out");
    in = h.feed<RTC::TimedOctetSeq>(c, "in");
    set("filename", pty.slavePath());
  }
  void set(const char* name, const std::string& value) {
    EXPECT_TRUE(c->configuration().requestValue(name, value)) << name;
  }
  // Drains the reader, so each call yields only the samples published since the previous call;
  // that is why a test can expect an empty result right after a full one. It also checks that
  // every sample leaves with a zero time stamp.
  Packets published() {
    Packets packets;
    for (const auto& sample : out->drain()) {
      EXPECT_EQ(sample.tm.sec, 0u);
      EXPECT_EQ(sample.tm.nsec, 0u);
      packets.push_back(bytesOf(sample));
    }
    return packets;
  }
  // What the component logged at `level`.
  std::vector<std::string> logged(int level) {
    // This local list hides the member `out`, the port reader, inside this function.
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.level == level && line.name == c->getInstanceName()) out.push_back(line.message);
    return out;
  }

  // Members are built in this order and destroyed in reverse: the log capture is there before the
  // component can log, the probes go before the harness, and the terminal outlives the harness
  // that runs the component.
  LogCapture log;
  PseudoTerminal pty;
  Harness h;
  // Created through the harness; Bridge never deletes it.
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedOctetSeq>> out;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedOctetSeq>> in;
};

// Inheriting from Bridge lets a test use c, h and pty directly, and gtest builds a new fixture for
// every test, so no terminal or log line carries over.
class CorbelinOnPty : public ::testing::Test, public Bridge {};

// Packets of `size` bytes cut from sequence(count, first).
Packets packetsOf(size_t count, size_t size, uint8_t first = 1) {
  const std::vector<uint8_t> all = sequence(count * size, first);
  Packets packets;
  // Packet i covers bytes i * size up to (i + 1) * size, the end excluded: packetsOf(3, 12, 37)
  // gives packets that start with 37, 49 and 61.
  for (size_t i = 0; i < count; ++i) packets.emplace_back(all.begin() + i * size, all.begin() + (i + 1) * size);
  return packets;
}

}  // namespace

// Needs no terminal: the component is created but not activated, and the device is opened only on
// activation.
TEST(Corbelin, ProfilePortsAndParameters) {
  Harness h;
  auto* c = h.create(CorbelinInit, "Corbelin");
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  const std::pair<const char*, const char*> profile[] = {
      {"implementation_id", "Corbelin"},
      {"type_name", "Corbelin"},
      {"description", "Corbelin"},
      {"version", "1.0.0"},
      {"vendor", "Harvenkel"},
      {"category", "TEST"},
      {"activity_type", "PERIODIC"},
      {"kind", "DataFlowComponent"},
      {"max_instance", "1"},
      {"language", "C++"},
      {"lang_type", "compile"},
      {"conf.default.debug", "debug"},
      {"conf.default.filename", "/dev/ttyUSB0"},
      {"conf.default.baudrate", "9600"},
      {"conf.default.packet_size", "12"},
      {"conf.__widget__.packet_size", "text"},
  };
  for (const auto& entry : profile) EXPECT_EQ(p.getProperty(entry.first), entry.second) << entry.first;
  // The profile sets no rate of its own; an empty string is what the lookup is expected to give
  // for it.
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "");

  // Fatal checks come first because the type names below are read through these pointers.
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

// Carries leftover bytes from one stage to the next, so the stages depend on their order. The
// second argument of send is the total expected to wait afterwards, not the number sent: 39 new
// bytes on top of one left over make 40.
TEST_F(CorbelinOnPty, TakesEveryWholePacketWaitingInArrivalOrderUpToABoundPerCycle) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);

  // 11 waiting wait for more; the 12th byte releases the packet, and a
  // device that then waits for its next request has its answer delivered.
  ASSERT_TRUE(pty.send(sequence(11, 1), 11));
  h.step(c);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(pty.waiting(), 11);
  ASSERT_TRUE(pty.send(sequence(1, 12), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 1)}));
  EXPECT_EQ(pty.waiting(), 0);
  h.step(c);
  EXPECT_TRUE(published().empty());

  // Exactly 12 waiting at once: one packet, nothing left.
  ASSERT_TRUE(pty.send(sequence(12, 13), 12));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 13)}));
  EXPECT_EQ(pty.waiting(), 0);

  // 13 waiting: the first 12, one byte stays; 40 waiting: three packets in
  // one cycle, four bytes stay.
  ASSERT_TRUE(pty.send(sequence(13, 25), 13));
  h.step(c);
  EXPECT_EQ(published(), (Packets{sequence(12, 25)}));
  EXPECT_EQ(pty.waiting(), 1);
  ASSERT_TRUE(pty.send(sequence(39, 38), 40));
  h.step(c);
  // The byte 37 left over from the previous stage must open the first packet, followed by the
  // newly sent 38 onwards. Three packets use 37 to 72, which leaves 73 to 76 for the next stage.
  EXPECT_EQ(published(), packetsOf(3, 12, 37));
  EXPECT_EQ(pty.waiting(), 4);

  // More than the bound waiting: the bound this cycle, the rest the next.
  const int packets = corbelin::kMaxPacketsPerCycle + 5;
  // With a bound of 16 this makes 21 packets: 4 bytes already wait and 248 are sent, 252 in all.
  // The first cycle takes 192 of them and the second the remaining 60.
  ASSERT_TRUE(pty.send(sequence(packets * 12 - 4, 77), packets * 12));
  h.step(c);
  EXPECT_EQ(published(), packetsOf(corbelin::kMaxPacketsPerCycle, 12, 73));
  h.step(c);
  Packets rest = packetsOf(packets, 12, 73);
  rest.erase(rest.begin(), rest.begin() + corbelin::kMaxPacketsPerCycle);
  EXPECT_EQ(published(), rest);
  EXPECT_EQ(pty.waiting(), 0);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
  // The 60 bytes left after the larger cycle are far below the threshold of 2047, half of 4095, so
  // catching up over two cycles is no backlog.
  EXPECT_EQ(static_cast<Corbelin*>(c)->backlogCount(), 0u);
}

// The same 20 bytes stay queued through both sizes below one, and the final size of 5 then takes
// them as four packets without a new activation.
TEST_F(CorbelinOnPty, PacketSizeIsReadEveryCycleAndSizesBelowOneReadNothing) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  ASSERT_TRUE(pty.send(sequence(20), 20));
  for (const char* size : {"0", "-3"}) {
    set("packet_size", size);
    h.step(c);
    EXPECT_TRUE(published().empty()) << size;
    EXPECT_EQ(pty.waiting(), 20) << size;
  }
  set("packet_size", "5");
  h.step(c);
  EXPECT_EQ(published(), packetsOf(4, 5));
  EXPECT_EQ(pty.waiting(), 0);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

// Tests the upper edge of the packet size: 4095 bytes can just gather in the queue, whereas a
// packet of 4096 would never be complete.
TEST_F(CorbelinOnPty, TheLargestPacketTheQueueCanHoldIsServedOverARealTerminal) {
  set("packet_size", "4095");
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // The terminal lets only 4095 bytes wait, the rest it holds back.
  ASSERT_TRUE(pty.send(sequence(5000), 4095));
  EXPECT_EQ(pty.waiting(), 4095);
  h.step(c);
  // Up to 905 of the 5000 bytes may move into the queue once the packet is read, but they are
  // fewer than 4095, so the cycle cannot take a second packet.
  EXPECT_EQ(published(), (Packets{sequence(4095)}));
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

// A cycle counts as backlog when more than max(4095 / 2, 12) = 2047 bytes still wait at its end.
// The counter rises in each such cycle, while the warning appears once per activation.
TEST_F(CorbelinOnPty, BytesPilingUpPastHalfTheQueueAreCountedAndLoggedOnce) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  auto* bridge = static_cast<Corbelin*>(c);
  const int perCycle = corbelin::kMaxPacketsPerCycle * 12;
  ASSERT_TRUE(pty.send(sequence(4000), 4000));
  // Each cycle takes its bound; the backlog stays past 2047 for these.
  const int cycles = (4000 - 2047) / perCycle;
  for (int i = 0; i < cycles; ++i) {
    h.step(c);
    // The cast wraps the first byte at 256 just as the sent sequence does: for i = 2 it is 1 + 384
    // = 385, which becomes 129.
    EXPECT_EQ(published(), packetsOf(corbelin::kMaxPacketsPerCycle, 12, static_cast<uint8_t>(1 + i * perCycle)));
  }
  EXPECT_EQ(bridge->backlogCount(), static_cast<uint64_t>(cycles));
  const std::vector<std::string> warned = logged(RTC::Logger::WARN);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], pty.slavePath() +
                           ": 3808 bytes still wait after 16 packets were taken this cycle; they "
                           "arrive faster than they are taken and bytes beyond 4095 are lost "
                           "(such cycles are counted, this is logged once)");
  // Once below the threshold nothing more is counted.
  for (int i = 0; i < 20; ++i) {
    // The 2080 bytes left need 11 of these 20 cycles. Draining the reader each time keeps its
    // queue from filling.
    h.step(c);
    published();
  }
  EXPECT_EQ(pty.waiting(), 4000 % 12);
  EXPECT_EQ(bridge->backlogCount(), static_cast<uint64_t>(cycles));
  EXPECT_EQ(logged(RTC::Logger::WARN).size(), 1u);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
}

// Queues both samples before the first step, so a component that emptied its in-port in one cycle
// would be caught by the check between the two steps.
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

// Sends far more than the terminal buffers while nobody reads the master side, so the write can
// finish only in part and has to run into its time limit.
TEST_F(CorbelinOnPty, AWriteToAPeerThatStopsReadingGivesUpWithinAFewCyclesAndSaysWhatWentOut) {
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);  // 100 Hz: 30 ms
  const size_t size = 300000;
  ASSERT_TRUE(in->write(sampleOf(sequence(size))));
  const auto start = std::chrono::steady_clock::now();
  h.step(c);
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the component kept trying for its full 30 ms; the upper one is wide
  // so that a busy machine does not fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(30));
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);

  const std::vector<uint8_t> wentOut = pty.receive(size, 200);
  ASSERT_GT(wentOut.size(), 0u);
  ASSERT_LT(wentOut.size(), size);
  // What did go out must be an unbroken start of the sample, and its length must equal the count
  // in the error message below.
  EXPECT_EQ(wentOut, sequence(wentOut.size()));
  EXPECT_EQ(logged(RTC::Logger::ERROR),
            std::vector<std::string>{"onExecute returned an error: " + pty.slavePath() + ": wrote " +
                                     std::to_string(wentOut.size()) +
                                     " of 300000 bytes: the device took no "
                                     "more within 30 ms; the component goes to its error state"});
}

// Each row gets a new Bridge and spoils one thing, either before activation or after a good one.
// The component must then be in its error state, have published nothing, have closed the device
// and have logged exactly one error line.
TEST(CorbelinFailures, EachFailureNamesTheDeviceAndTheCauseAndLeavesNothingOpen) {
  struct Case {
    const char* what;
    std::function<void(Bridge&)> before;  // parameters and device, before activation
    std::function<void(Bridge&)> during;  // after a good activation; null: activation fails
    std::string line;                     // %s stands for the device path
  } cases[] = {
      {"missing device", [](Bridge& b) { b.set("filename", "/nonexistent/ttyUSB0"); }, nullptr,
       "onActivated returned an error: /nonexistent/ttyUSB0: cannot open: No such file or directory"},
      {"not a terminal", [](Bridge& b) { b.set("filename", "/dev/null"); }, nullptr,
       "onActivated returned an error: /dev/null: not a terminal"},
      {"baud rate", [](Bridge& b) { b.set("baudrate", "12345"); }, nullptr,
       "onActivated returned an error: %s: baud rate 12345 is not supported"},
      {"packet too large", [](Bridge& b) { b.set("packet_size", "4096"); }, nullptr,
       "onActivated returned an error: %s: packet_size 4096 cannot be received: the device holds at most "
       "4095 bytes waiting, so packet_size is at most 4095"},
      {"packet grown too large while active", nullptr, [](Bridge& b) { b.set("packet_size", "5000"); },
       "onExecute returned an error: %s: packet_size 5000 cannot be received: the device holds at most "
       "4095 bytes waiting, so packet_size is at most 4095"},
      {"hang-up", nullptr,
       [](Bridge& b) {
         // A sample is pending as well, yet the expected error is about counting received bytes:
         // the cycle serves the receiving side first and stops there.
         ASSERT_TRUE(b.in->write(sampleOf(sequence(4))));
         b.pty.closeMaster();
       },
       "onExecute returned an error: %s: cannot tell how many bytes wait: the device hung up (Input/output "
       "error)"},
      {"write after hang-up", [](Bridge& b) { b.set("packet_size", "0"); },  // not asked what waits
       [](Bridge& b) {
         ASSERT_TRUE(b.in->write(sampleOf(sequence(4))));
         b.pty.closeMaster();
       },
       "onExecute returned an error: %s: wrote 0 of 4 bytes: the device hung up (Input/output error)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Bridge b;
    if (test.before) test.before(b);
    if (test.during) {
      ASSERT_EQ(b.h.activate(b.c), RTC::RTC_OK);
      test.during(b);
      b.h.step(b.c);
    } else {
      EXPECT_EQ(b.h.activate(b.c), RTC::RTC_ERROR);
    }
    EXPECT_EQ(b.c->state(), RTC::LifeCycleState::Error);
    EXPECT_TRUE(b.published().empty());
    EXPECT_EQ(b.pty.openCount(), 1);  // the probe alone
    std::string line = test.line;
    // Rows with a fixed path such as /dev/null contain no placeholder, so the line is then
    // compared unchanged.
    const size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, b.pty.slavePath());
    EXPECT_EQ(b.logged(RTC::Logger::ERROR), std::vector<std::string>{line + "; the component goes to its error state"});
  }
}

TEST_F(CorbelinOnPty, AMissingDeviceFailsActivationAndALaterValidOneWorks) {
  set("filename", "/nonexistent/ttyUSB0");
  EXPECT_EQ(h.activate(c), RTC::RTC_ERROR);
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);

  // A component in its error state has to be reset to inactive before it can be activated again.
  ASSERT_EQ(h.reset(c), RTC::RTC_OK);
  set("filename", pty.slavePath());
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  // Two descriptors are open: the test's own probe and the component's device.
  EXPECT_EQ(pty.openCount(), 2);
  ASSERT_TRUE(pty.send(sequence(13), 13));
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
  // Line settings belong to the terminal and not to one descriptor, so the probe sees the speed
  // that the component set.
  ASSERT_EQ(tcgetattr(pty.probe(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));

  ASSERT_EQ(h.deactivate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 1);
  ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  EXPECT_EQ(pty.openCount(), 2);
  ASSERT_EQ(tcgetattr(pty.probe(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));
}
