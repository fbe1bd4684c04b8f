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

}  // namespace
