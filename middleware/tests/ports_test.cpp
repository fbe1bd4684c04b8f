#include <gtest/gtest.h>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/DataFlowComponentBase.h"
#include "rtc/InPort.h"
#include "rtc/Logger.h"
#include "rtc/OutPort.h"
#include "support/messages.h"

namespace {

Kesh::TimedPose2D pose(double x) { return support::pose(x, 0, 0); }

struct Pair {
  Kesh::TimedPose2D outValue{};
  Kesh::TimedPose2D inValue{};
  RTC::OutPort<Kesh::TimedPose2D> out{"out", outValue};
  RTC::InPort<Kesh::TimedPose2D> in{"in", inValue};
};

}  // namespace

TEST(Ports, NoConnection) {
  Pair p;
  EXPECT_FALSE(p.out.write(pose(1)));
  EXPECT_TRUE(p.in.isEmpty());
  EXPECT_FALSE(p.in.isNew());
  EXPECT_FALSE(p.in.read());
}

TEST(Ports, ReadSemantics) {
  struct Case {
    const char* name;
    std::vector<double> written;
    size_t capacity;
    std::vector<double> read;  // in order, until read() is false
    uint64_t dropped;
  };
  const std::vector<Case> cases = {
      {"one sample", {1}, 8, {1}, 0},
      {"written order", {1, 2, 3}, 8, {1, 2, 3}, 0},
      {"overflow drops the oldest", {1, 2, 3, 4, 5}, 3, {3, 4, 5}, 2},
      {"capacity one keeps the newest", {1, 2, 3}, 1, {3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    p.in.setCapacity(c.capacity);
    ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
    EXPECT_TRUE(p.in.isEmpty());
    for (double x : c.written) EXPECT_TRUE(p.out.write(pose(x)));
    EXPECT_TRUE(p.in.isNew());
    std::vector<double> got;
    while (p.in.read()) got.push_back(p.inValue.data.position.x);
    EXPECT_EQ(got, c.read);
    EXPECT_EQ(p.in.overflowCount(), c.dropped);
    EXPECT_TRUE(p.in.isEmpty());
    EXPECT_FALSE(p.in.read());
    EXPECT_DOUBLE_EQ(p.inValue.data.position.x, c.read.back());  // the newest stays
  }
}

TEST(Ports, DrainingUntilEmptyLeavesTheNewest) {
  Pair p;
  RTC::connectPorts(p.out, p.in);
  for (int i = 0; i < 10; ++i) p.out.write(pose(i));
  while (!p.in.isEmpty()) p.in.read();
  EXPECT_DOUBLE_EQ(p.inValue.data.position.x, 9);
}

TEST(Ports, WriteReachesEveryConnection) {
  Kesh::TimedPose2D v{}, a{}, b{};
  RTC::OutPort<Kesh::TimedPose2D> out("out", v);
  RTC::InPort<Kesh::TimedPose2D> inA("a", a), inB("b", b);
  RTC::connectPorts(out, inA);
  RTC::connectPorts(out, inB);
  EXPECT_TRUE(out.write(pose(7)));
  ASSERT_TRUE(inA.read());
  ASSERT_TRUE(inB.read());
  EXPECT_DOUBLE_EQ(a.data.position.x, 7);
  EXPECT_DOUBLE_EQ(b.data.position.x, 7);
}

TEST(Ports, DifferentRepositoryIdsAreRefusedEvenWithTheSameName) {
  Kesh::TimedState k{};
  RTC::TimedState r{};
  RTC::OutPort<Kesh::TimedState> out("state", k);
  RTC::InPort<RTC::TimedState> in("state", r);
  EXPECT_EQ(out.typeName(), "TimedState");
  EXPECT_EQ(in.typeName(), "TimedState");
  std::string error;
  EXPECT_FALSE(RTC::connectPorts(out, in, &error));
  EXPECT_NE(error.find("IDL:Kesh/TimedState:1.0"), std::string::npos);
  EXPECT_NE(error.find("IDL:RTC/TimedState:1.0"), std::string::npos);
}

TEST(Ports, AFailedDecodeLeavesTheVariableAndQueueUntouched) {
  Pair p;
  RTC::connectPorts(p.out, p.in);
  auto good = RTC::encodeSample(pose(5));
  ASSERT_TRUE(p.in.sink()->deliverEncoded(good.data(), good.size(), RTC::hostIsLittleEndian()));
  auto bad = good;
  bad.resize(bad.size() - 3);
  EXPECT_FALSE(p.in.sink()->deliverEncoded(bad.data(), bad.size(), RTC::hostIsLittleEndian()));
  EXPECT_EQ(p.in.decodeFailureCount(), 1u);
  EXPECT_EQ(p.in.unreadCount(), 1u);
  p.inValue = pose(-1);
  ASSERT_TRUE(p.in.read());
  EXPECT_DOUBLE_EQ(p.inValue.data.position.x, 5);
}

TEST(Ports, AnInPortThatGoesFirstIsNoLongerFed) {
  Kesh::TimedPose2D v{};
  RTC::OutPort<Kesh::TimedPose2D> out("out", v);
  {
    Kesh::TimedPose2D r{};
    RTC::InPort<Kesh::TimedPose2D> in("in", r);
    RTC::connectPorts(out, in);
  }
  EXPECT_FALSE(out.write(pose(1)));
}

TEST(Ports, KindsAndTheirBounds) {
  Kesh::TimedPose2D a{}, b{};
  RTC::InPort<Kesh::TimedPose2D> state("state", a);
  RTC::InPort<Kesh::TimedPose2D> stream("stream", b, RTC::InPortKind::Stream);
  EXPECT_EQ(state.kind(), RTC::InPortKind::State);
  EXPECT_EQ(state.capacity(), 1u);
  EXPECT_EQ(stream.kind(), RTC::InPortKind::Stream);
  EXPECT_EQ(stream.capacity(), RTC::InPortBase::kStreamCapacity);
  stream.setCapacity(1);  // a deployment's buffer_length of 1
  EXPECT_EQ(stream.kind(), RTC::InPortKind::State);
}

TEST(Ports, AStreamOverflowIsCountedAndLoggedOnce) {
  std::vector<std::string> warnings;
  RTC::Logger::setCapture([&](int level, const std::string&, const std::string& m) {
    if (level == RTC::Logger::WARN) warnings.push_back(m);
  });
  Pair p;
  p.in.setOwner("Reader0");
  p.in.setKind(RTC::InPortKind::Stream);
  p.in.setCapacity(2);
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  for (int i = 0; i < 5; ++i) p.out.write(pose(i));
  RTC::Logger::setCapture(nullptr);
  EXPECT_EQ(p.in.overflowCount(), 3u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("in-port in: queue of 2 full"), std::string::npos) << warnings[0];
}

TEST(Ports, EachConnectionTakesOnlySamplesNewerThanItsLast) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint64_t>> deliveries;  // (connection, sequence number)
    std::vector<double> read;                          // the sequence numbers taken, in order
    uint64_t stale;
  };
  const std::vector<Case> cases = {
      {"in order", {{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3}, 0},
      {"late and repeated ones are refused", {{0, 1}, {0, 3}, {0, 2}, {0, 3}, {0, 4}}, {1, 3, 4}, 2},
      {"connections are numbered apart", {{0, 5}, {1, 1}, {1, 2}, {0, 4}, {0, 6}}, {5, 1, 2, 6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kesh::TimedPose2D v{};
    RTC::InPort<Kesh::TimedPose2D> in("in", v, RTC::InPortKind::Stream);
    auto sink = in.sink();
    const uint64_t keys[] = {sink->attach(false), sink->attach(false)};
    for (const auto& d : c.deliveries) {
      Kesh::TimedPose2D sample = pose(static_cast<double>(d.second));
      sink->deliverValue(keys[d.first], d.second, &sample);
    }
    std::vector<double> got;
    while (in.read()) got.push_back(v.data.position.x);
    EXPECT_EQ(got, c.read);
    EXPECT_EQ(in.staleCount(), c.stale);
  }
}

TEST(Ports, ASecondConnectionBetweenTheSamePortsIsRefused) {
  Pair p;
  p.in.setKind(RTC::InPortKind::Stream);
  p.in.setOwner("Reader0");
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  std::string error;
  EXPECT_FALSE(RTC::connectPorts(p.out, p.in, &error));
  EXPECT_NE(error.find("out is already connected to Reader0.in"), std::string::npos) << error;
  EXPECT_EQ(p.out.connectionCount(), 1u);
  EXPECT_EQ(p.in.connectionCount(), 1);
  p.out.write(pose(1));
  EXPECT_EQ(p.in.unreadCount(), 1u);  // once, not twice
}

namespace {
struct TwoPorts : RTC::DataFlowComponentBase {
  TwoPorts() : DataFlowComponentBase(nullptr), in("in_vel", inValue), out("out_vel", outValue) {}
  Kesh::TimedPose2D inValue{}, outValue{};
  RTC::InPort<Kesh::TimedPose2D> in;
  RTC::OutPort<Kesh::TimedPose2D> out;
};
}  // namespace

TEST(Ports, APortIsRegisteredOnlyUnderItsOwnName) {
  std::vector<std::string> errors;
  RTC::Logger::setCapture([&](int level, const std::string&, const std::string& m) {
    if (level == RTC::Logger::ERROR) errors.push_back(m);
  });
  TwoPorts c;
  EXPECT_FALSE(c.registerInPort("inVel", c.in));
  EXPECT_FALSE(c.registerOutPort("outVel", c.out));
  EXPECT_TRUE(c.registerInPort("in_vel", c.in));
  EXPECT_FALSE(c.registerInPort("in_vel", c.in));
  EXPECT_TRUE(c.registerOutPort("out_vel", c.out));
  RTC::Logger::setCapture(nullptr);
  EXPECT_EQ(c.findInPort("in_vel"), &c.in);
  EXPECT_EQ(c.findInPort("inVel"), nullptr);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "port \"in_vel\" registered as \"inVel\": the names must agree; not registered");
}
