// A remote connection whose in-port lives in this process, behind an
// object reference: the ORB serves each call on the thread that makes it,
// so the in-port end can tell a sample the writer's thread sent itself (as
// a request without a reply) from one the connection's sender put.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BasicTypes.hh"
#include "remote/RemoteConnection.h"
#include "remote/Servants.h"
#include "rtc/Component.h"
#include "rtc/testing/Harness.h"

namespace {

using namespace std::chrono_literals;

// Loses every other sample the writer's thread sends itself, as a request
// without a reply is lost when its connection closes under it.
class LosingEndpoint : public RTC::InPortEndpointImpl {
 public:
  using InPortEndpointImpl::InPortEndpointImpl;
  RtcRemote::Delivery put(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns,
                          CORBA::Boolean little_endian, const RtcRemote::Bytes& sample) override {
    if (std::this_thread::get_id() == writerThread && ++fromWriter % 2 == 1) return RtcRemote::TAKEN;
    return InPortEndpointImpl::put(writer, seq, sent_ns, little_endian, sample);
  }
  std::thread::id writerThread;
  std::atomic<int> fromWriter{0};
};

// Answers the first put of every sample as late, without taking it, as an
// in-port does that judges the call later than the writer's timeout.
class LateOnceEndpoint : public RTC::InPortEndpointImpl {
 public:
  using InPortEndpointImpl::InPortEndpointImpl;
  RtcRemote::Delivery put(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns,
                          CORBA::Boolean little_endian, const RtcRemote::Bytes& sample) override {
    if (seq > refusedUpTo) {
      refusedUpTo = seq;
      ++refused;
      return RtcRemote::LATE;
    }
    return InPortEndpointImpl::put(writer, seq, sent_ns, little_endian, sample);
  }
  // A post is taken as it comes, so that the puts are the sender's.
  void post(CORBA::ULongLong writer, CORBA::ULongLong seq, CORBA::LongLong sent_ns, CORBA::Boolean little_endian,
            const RtcRemote::Bytes& sample) override {
    refusedUpTo = std::max<uint64_t>(refusedUpTo, seq);
    InPortEndpointImpl::put(writer, seq, sent_ns, little_endian, sample);
  }
  std::atomic<uint64_t> refusedUpTo{0};
  std::atomic<int> refused{0};
};

class RemoteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 1;
    char a0[] = "remote_connection_test";
    char* argv[] = {a0, nullptr};
    orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(obj);
    poa->the_POAManager()->activate();
  }
  RtcRemote::InPortEndpoint_ptr activate(RTC::InPortEndpointImpl* endpoint) {
    PortableServer::ObjectId_var id = poa->activate_object(endpoint);
    endpoint->_remove_ref();
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    return RtcRemote::InPortEndpoint::_narrow(ref);
  }
  // The out-port connected to the in-port behind a LosingEndpoint, through
  // its object reference; this thread is the writer's.
  void connect() {
    servant = new LosingEndpoint(in.sink(), in.repositoryId());
    servant->writerThread = std::this_thread::get_id();
    RtcRemote::InPortEndpoint_var ref = activate(servant);
    conn = std::make_shared<RTC::RemoteConnection>(ref.in(), "peer", 64, 500, "test");
    conn->setId("c");
    out.addConnection(conn);
  }
  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  RTC::TimedLongSeq inValue, outValue;
  RTC::InPort<RTC::TimedLongSeq> in{"in", inValue, RTC::InPortKind::Stream};
  RTC::OutPort<RTC::TimedLongSeq> out{"out", outValue};
  LosingEndpoint* servant = nullptr;  // the POA's
  std::shared_ptr<RTC::RemoteConnection> conn;
};

// Waits until `done` holds, at most two seconds.
template <class Done>
bool eventually(Done done) {
  for (auto limit = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < limit;) {
    if (done()) return true;
    std::this_thread::sleep_for(200us);
  }
  return done();
}

TEST_F(RemoteConnectionTest, SamplesLostOnTheWayFromTheWritersThreadAreSentAgainInOrder) {
  connect();

  const int count = 40;
  std::vector<long> got;
  for (int k = 1; k <= count; ++k) {
    outValue.data.length(1);
    outValue.data[0] = k;
    out.write();
    // Each write finds the connection idle: its call is over and the
    // sender asleep again.
    ASSERT_TRUE(eventually([&] { return conn->sent() == static_cast<uint64_t>(k); })) << "sample " << k;
    std::this_thread::sleep_for(2ms);
    while (in.isNew() && in.read()) got.push_back(inValue.data[0]);
  }
  EXPECT_GT(servant->fromWriter.load(), count / 2) << "the writer's thread sent most samples itself";
  ASSERT_EQ(got.size(), static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) EXPECT_EQ(got[k], k + 1);
  EXPECT_EQ(conn->dropped(), 0u);
  out.removeAllConnections();
}

// Written back to back, the samples of a stream overtake nothing, whether
// each goes from the writer's thread or waits for the sender.
TEST_F(RemoteConnectionTest, AStreamWrittenBackToBackArrivesWholeAndInOrder) {
  connect();

  std::vector<long> got;
  long next = 1;
  for (int burst = 0; burst < 30; ++burst) {
    for (int k = 0; k < 3; ++k, ++next) {
      outValue.data.length(1);
      outValue.data[0] = next;
      out.write();
    }
    ASSERT_TRUE(eventually([&] { return conn->sent() + conn->dropped() == static_cast<uint64_t>(next - 1); }));
    std::this_thread::sleep_for(1ms);
    while (in.isNew() && in.read()) got.push_back(inValue.data[0]);
  }
  EXPECT_EQ(conn->dropped(), 0u);
  ASSERT_EQ(got.size(), static_cast<size_t>(next - 1));
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], static_cast<long>(k + 1));
  out.removeAllConnections();
}

// A sample the in-port answers as late is sent again, before anything
// newer: the stream arrives whole and in order, the refusals are counted
// and each run of them is logged.
TEST_F(RemoteConnectionTest, ASampleAnsweredAsLateIsSentAgainAndCounted) {
  RTC::testing::LogCapture log(RTC::Logger::WARN);
  auto* late = new LateOnceEndpoint(in.sink(), in.repositoryId());
  RtcRemote::InPortEndpoint_var ref = activate(late);
  conn = std::make_shared<RTC::RemoteConnection>(ref.in(), "peer", 64, 500, "test", "test.out");
  conn->setId("c");
  out.addConnection(conn);

  std::vector<long> got;
  long next = 1;
  for (int burst = 0; burst < 20; ++burst) {
    for (int k = 0; k < 3; ++k, ++next) {
      outValue.data.length(1);
      outValue.data[0] = next;
      out.write();
    }
    ASSERT_TRUE(eventually([&] { return conn->sent() + conn->dropped() == static_cast<uint64_t>(next - 1); }));
    while (in.isNew() && in.read()) got.push_back(inValue.data[0]);
  }
  ASSERT_EQ(got.size(), static_cast<size_t>(next - 1));
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], static_cast<long>(k + 1));
  EXPECT_GT(late->refused.load(), 0);
  EXPECT_EQ(conn->refusedLate(), static_cast<uint64_t>(late->refused.load()));
  EXPECT_EQ(conn->dropped(), 0u);
  size_t lines = 0;
  for (const auto& m : log.messages(RTC::Logger::WARN))
    lines += m.find("connection c to peer: the in-port refused a sample as later than") != std::string::npos;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, conn->refusedLate());
  EXPECT_NE(conn->counts().find("late:" + std::to_string(conn->refusedLate())), std::string::npos) << conn->counts();
  out.removeAllConnections();
}

}  // namespace
