/*
 * Exercises in-ports and out-ports inside one process: samples go in through a connected out-port
 * or straight through the in-port's sink, wait in the in-port's queue, and come out through read()
 * into the bound variable. The tests check order, what is dropped on overflow, which samples are
 * refused as stale or undecodable, and the counters that record each case. Connecting and
 * registering ports are checked too, with their error texts. Samples are told apart by their x
 * position alone, so a test can compare plain numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/DataFlowComponentBase.h"
#include "rtc/InPort.h"
#include "rtc/Logger.h"
#include "rtc/OutPort.h"
#include "support/messages.h"

namespace {

Kesh::TimedPose2D pose(double x) { return support::pose(x, 0, 0); }

// The values are declared before the ports bound to them, so they are constructed first and
// destroyed last.
struct Pair {
  Kesh::TimedPose2D outValue{};
  Kesh::TimedPose2D inValue{};
  RTC::OutPort<Kesh::TimedPose2D> out{"out", outValue};
  RTC::InPort<Kesh::TimedPose2D> in{"in", inValue};
};

}  // namespace

TEST(Ports, NoConnection) {
  Pair p;
  // With nobody connected, write() reports false instead of keeping the sample for a later
  // connection.
  EXPECT_FALSE(p.out.write(pose(1)));
  EXPECT_TRUE(p.in.isEmpty());
  EXPECT_FALSE(p.in.isNew());
  EXPECT_FALSE(p.in.read());
}

// Follows the overflow row: five samples into a queue of three push out 1 and 2, so the reads give
// 3, 4, 5 and the drop count is 2.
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
    // A write into a full queue still succeeds; the loss shows only in overflowCount().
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

// The port has its default bound of one, so of the samples 0 to 9 only 9 is still queued when the
// loop starts.
TEST(Ports, DrainingUntilEmptyLeavesTheNewest) {
  Pair p;
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  for (int i = 0; i < 10; ++i) p.out.write(pose(i));
  while (!p.in.isEmpty()) p.in.read();
  EXPECT_DOUBLE_EQ(p.inValue.data.position.x, 9);
}

TEST(Ports, WriteReachesEveryConnection) {
  Kesh::TimedPose2D v{}, a{}, b{};
  RTC::OutPort<Kesh::TimedPose2D> out("out", v);
  RTC::InPort<Kesh::TimedPose2D> inA("a", a), inB("b", b);
  ASSERT_TRUE(RTC::connectPorts(out, inA));
  ASSERT_TRUE(RTC::connectPorts(out, inB));
  EXPECT_TRUE(out.write(pose(7)));
  // Each in-port has a queue of its own: reading from one leaves the other's sample in place.
  ASSERT_TRUE(inA.read());
  ASSERT_TRUE(inB.read());
  EXPECT_DOUBLE_EQ(a.data.position.x, 7);
  EXPECT_DOUBLE_EQ(b.data.position.x, 7);
}

// Compatibility is decided by the full repository id, since typeName() gives "TimedState" for
// both. The error must quote both ids, or the message would seem to refuse two equal types.
TEST(Ports, DifferentRepositoryIdsAreRefusedEvenWithTheSameName) {
  Kesh::TimedState k{};
  RTC::TimedState r{};
  RTC::OutPort<Kesh::TimedState> out("state", k);
  RTC::InPort<RTC::TimedState> in("state", r);
  EXPECT_EQ(out.typeName(), "TimedState");
  EXPECT_EQ(in.typeName(), "TimedState");
  auto refused = RTC::connectPorts(out, in);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error().find("IDL:Kesh/TimedState:1.0"), std::string::npos);
  EXPECT_NE(refused.error().find("IDL:RTC/TimedState:1.0"), std::string::npos);
}

TEST(Ports, AFailedDecodeLeavesTheVariableAndQueueUntouched) {
  Pair p;
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  auto good = RTC::encodeSample(pose(5));
  ASSERT_TRUE(p.in.sink()->deliverEncoded(good.data(), good.size(), RTC::hostIsLittleEndian()));
  auto bad = good;
  // Three bytes short, so decoding fails at the end of the sample. The queue holds just one, so
  // making room before decoding would already have lost the good sample.
  bad.resize(bad.size() - 3);
  EXPECT_FALSE(p.in.sink()->deliverEncoded(bad.data(), bad.size(), RTC::hostIsLittleEndian()));
  EXPECT_EQ(p.in.decodeFailureCount(), 1u);
  EXPECT_EQ(p.in.unreadCount(), 1u);
  // Overwrites the variable so that the 5 expected below can only come from the queue.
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
    ASSERT_TRUE(RTC::connectPorts(out, in));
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
  // The bound decides the kind here: a Stream reduced to one sample reports itself as State.
  stream.setCapacity(1);  // a deployment's buffer_length of 1
  EXPECT_EQ(stream.kind(), RTC::InPortKind::State);
}

TEST(Ports, AStreamOverflowIsCountedAndLoggedOncePerRun) {
  std::vector<std::string> warnings;
  RTC::Logger::setCapture([&](int level, const std::string&, const std::string& m) {
    if (level == RTC::Logger::WARN) warnings.push_back(m);
  });
  Pair p;
  p.in.setOwner("Reader0");
  p.in.setKind(RTC::InPortKind::Stream);
  p.in.setCapacity(2);
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  // Samples 0 and 1 fill the queue; 2, 3 and 4 each push one out. That makes three overflows but a
  // single warning.
  for (int i = 0; i < 5; ++i) p.out.write(pose(i));
  EXPECT_EQ(p.in.overflowCount(), 3u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("in-port in: queue of 2 full"), std::string::npos) << warnings[0];
  // A reader that takes one and falls behind again is still in the same
  // run; one that caught up and then falls behind starts another.
  ASSERT_TRUE(p.in.read());
  // The queue held 3 and 4, and the read took 3. Sample 5 fills the gap and 6 pushes out 4, the
  // fourth overflow, without a new warning because the queue was never emptied.
  for (int i = 5; i < 7; ++i) p.out.write(pose(i));
  EXPECT_EQ(warnings.size(), 1u);
  while (p.in.read()) {
  }
  // After the full drain 7 and 8 fit and 9 pushes out 7. This fifth overflow opens a new run,
  // hence "4 before" in its warning.
  for (int i = 7; i < 10; ++i) p.out.write(pose(i));
  RTC::Logger::setCapture(nullptr);
  EXPECT_EQ(p.in.overflowCount(), 5u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[1].find("(counted; 4 before)"), std::string::npos) << warnings[1];
}

// In the last row connection 0 delivers 5 and connection 1 then delivers 1 and 2, which are taken
// because each key has its own last number. The 4 on connection 0 is behind its 5 and is refused;
// 6 is taken.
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
      // Lives for one iteration while the reads come after the loop, so the test also depends on
      // the sink keeping its own copy.
      Kesh::TimedPose2D sample = pose(static_cast<double>(d.second));
      sink->deliverValue(keys[d.first], d.second, &sample);
    }
    std::vector<double> got;
    while (in.read()) got.push_back(v.data.position.x);
    EXPECT_EQ(got, c.read);
    EXPECT_EQ(in.staleCount(), c.stale);
  }
}

// The queue reuses its slots as a ring: writes and reads in turn make it
// wrap and grow with its oldest sample anywhere in it, and the bound may
// change in between. A plain queue with the same rules is the reference.
TEST(Ports, TheQueueKeepsWrittenOrderThroughWrapsGrowthAndBoundChanges) {
  // The fixed seed repeats the same steps in each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  for (size_t firstBound : {1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE(firstBound);
    Pair p;
    p.in.setCapacity(firstBound);
    ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
    std::deque<double> model;
    uint64_t dropped = 0;
    size_t bound = firstBound;
    double next = 0;
    for (int step = 0; step < 3000; ++step) {
      // Out of ten draws five write and four read, so the queue tends to fill up; the tenth
      // changes the bound, and only on steps divisible by 7.
      const unsigned what = rng() % 10;
      if (what < 5) {
        p.out.write(pose(++next));
        // A loop, because a lowered bound trims nothing until the next write. With 7 queued and
        // the bound now 3, that write drops 5, adds its own and leaves 3.
        while (model.size() >= bound) {
          model.pop_front();
          ++dropped;
        }
        model.push_back(next);
      } else if (what < 9) {
        const bool got = p.in.read();
        ASSERT_EQ(got, !model.empty());
        if (got) {
          ASSERT_DOUBLE_EQ(p.inValue.data.position.x, model.front());
          model.pop_front();
        }
      } else if (step % 7 == 0) {
        bound = 1 + rng() % 9;
        p.in.setCapacity(bound);
      }
      // Checked after bound changes as well, which pins down that setCapacity() itself discards no
      // queued sample.
      ASSERT_EQ(p.in.unreadCount(), model.size());
    }
    EXPECT_EQ(p.in.overflowCount(), dropped);
  }
}

// A sample's arrival is stamped when it is queued, by either kind of
// delivery, and read with it: a sample that waited in the queue keeps the
// time it came in, not the time it was read.
TEST(Ports, EachSampleCarriesItsArrivalTimeToTheRead) {
  using Clock = RTC::InPort<Kesh::TimedPose2D>::Clock;
  Pair p;
  // Both samples must wait in the queue together; a State port would keep only the second.
  p.in.setKind(RTC::InPortKind::Stream);
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  EXPECT_FALSE(p.in.lastReadArrival().has_value());
  const Clock::time_point t0 = Clock::now();
  ASSERT_TRUE(p.out.write(pose(1)));  // in-process
  const Clock::time_point t1 = Clock::now();
  const std::vector<uint8_t> bytes = RTC::encodeSample(pose(2), true);
  ASSERT_TRUE(p.in.sink()->deliverEncoded(bytes.data(), bytes.size(), true));  // as a remote peer delivers
  const Clock::time_point t2 = Clock::now();
  // Puts the reads at least 20 ms after t2, so a stamp taken at reading would fail the upper
  // limits below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  ASSERT_TRUE(p.in.read());
  ASSERT_TRUE(p.in.lastReadArrival().has_value());
  const Clock::time_point first = *p.in.lastReadArrival();
  EXPECT_GE(first, t0);
  EXPECT_LE(first, t1);
  ASSERT_TRUE(p.in.read());
  EXPECT_DOUBLE_EQ(p.inValue.data.position.x, 2);
  const Clock::time_point second = *p.in.lastReadArrival();
  EXPECT_GE(second, t1);
  EXPECT_LE(second, t2);
  EXPECT_FALSE(p.in.read());  // nothing read: the last one's stays
  EXPECT_EQ(*p.in.lastReadArrival(), second);
}

// Remote samples are read where the transport holds them when aligned, and
// from an aligned copy otherwise: both give the sample, and both refuse a
// truncated one without touching the port.
TEST(Ports, EncodedSamplesDecodeAlignedOrNot) {
  const std::vector<uint8_t> good = RTC::encodeSample(pose(7), true);
  struct Case {
    const char* name;
    size_t offset;  // into an 8-aligned buffer
    size_t cut;     // bytes left off the end
    bool taken;
  };
  const Case cases[] = {
      {"aligned", 0, 0, true},
      {"misaligned", 3, 0, true},
      {"aligned, truncated", 0, 5, false},
      {"misaligned, truncated", 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The words give an 8-aligned start, and the two spare ones leave at least 9 bytes beyond the
    // sample, enough for the largest offset of 3.
    std::vector<uint64_t> storage(good.size() / 8 + 2);
    uint8_t* at = reinterpret_cast<uint8_t*>(storage.data()) + c.offset;
    std::memcpy(at, good.data(), good.size());
    Pair p;
    // The sink is used without any connection. The cut bytes are still in memory and only the
    // length passed is shorter, so the refusal has to come from checking that length.
    EXPECT_EQ(p.in.sink()->deliverEncoded(at, good.size() - c.cut, true), c.taken);
    EXPECT_EQ(p.in.unreadCount(), c.taken ? 1u : 0u);
    EXPECT_EQ(p.in.decodeFailureCount(), c.taken ? 0u : 1u);
    if (c.taken) {
      ASSERT_TRUE(p.in.read());
      EXPECT_DOUBLE_EQ(p.inValue.data.position.x, 7);
    }
  }
}

// Remote calls of one writer may be served on several threads at once,
// each decoding outside the port's lock: whatever they race, the reader
// sees the numbers rise and the newest arrives.
TEST(Ports, RacingRemoteDeliveriesOfOneWriterArriveInRisingOrder) {
  Kesh::TimedPose2D v{};
  RTC::InPort<Kesh::TimedPose2D> in("in", v, RTC::InPortKind::Stream);
  // Far more than the 4000 samples, so nothing can overflow and the sum at the end has to account
  // only for stale ones.
  in.setCapacity(100000);
  auto sink = in.sink();
  const uint64_t key = sink->attach(true);
  constexpr int kSamples = 4000;
  std::atomic<int> nextSeq{1};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      // fetch_add hands each number to exactly one thread. Threads may still deliver out of turn,
      // and a number overtaken by a higher one is refused as stale.
      for (int seq; (seq = nextSeq.fetch_add(1)) <= kSamples;) {
        const std::vector<uint8_t> bytes = RTC::encodeSample(pose(seq), true);
        sink->deliverEncoded(key, static_cast<uint64_t>(seq), bytes.data(), bytes.size(), true);
      }
    });
  std::vector<double> seen;
  auto drain = [&] {
    while (in.read()) seen.push_back(v.data.position.x);
  };
  while (nextSeq.load() <= kSamples) drain();
  for (auto& t : callers) t.join();
  // The last numbers may be handed out but not yet delivered when the polling loop ends, so a
  // final drain follows the joins.
  drain();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // none twice
  // The highest number arrives whatever the race, as nothing newer exists that could make it
  // stale.
  EXPECT_EQ(seen.back(), kSamples);
  // Each sample is either read or counted stale: 3990 read would mean 10 refused.
  EXPECT_EQ(seen.size() + in.staleCount(), static_cast<size_t>(kSamples));
}

TEST(Ports, ASecondConnectionBetweenTheSamePortsIsRefused) {
  Pair p;
  // A Stream is needed for the last check: a State port would show one unread sample even if it
  // were fed twice.
  p.in.setKind(RTC::InPortKind::Stream);
  p.in.setOwner("Reader0");
  ASSERT_TRUE(RTC::connectPorts(p.out, p.in));
  auto refused = RTC::connectPorts(p.out, p.in);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error().find("out is already connected to Reader0.in"), std::string::npos) << refused.error();
  EXPECT_EQ(p.out.connectionCount(), 1u);
  EXPECT_EQ(p.in.connectionCount(), 1);
  p.out.write(pose(1));
  EXPECT_EQ(p.in.unreadCount(), 1u);  // once, not twice
}

namespace {
// Has no manager; the tests call the registration functions on it directly.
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
  // The right name a second time is refused too, which makes the third of the three errors counted
  // below.
  EXPECT_FALSE(c.registerInPort("in_vel", c.in));
  EXPECT_TRUE(c.registerOutPort("out_vel", c.out));
  // The capture refers to the local vector, so it is removed before that vector goes away.
  RTC::Logger::setCapture(nullptr);
  EXPECT_EQ(c.findInPort("in_vel"), &c.in);
  EXPECT_EQ(c.findInPort("inVel"), nullptr);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "port \"in_vel\" registered as \"inVel\": the names must agree; not registered");
}
