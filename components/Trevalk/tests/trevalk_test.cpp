/*
 * Runs the component in a harness and checks what each output port carries for given input
 * samples. The fixture connects a writer to every input and a reader to every output, then
 * activates, so a test only writes samples, steps and drains. Since drain() empties a reader, an
 * empty result after a step means that the step wrote nothing there. The inputs are set to queue
 * their samples, which the tests on cut-short cycles and on one sample per cycle depend on.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Trevalk.h"
#include "rtc/testing/Harness.h"

using RTC::testing::Harness;

namespace {

// Seq cannot be deduced from the arguments and is named by the caller; V is named too, so that the
// braced values convert to one element type.
template <class Seq, class V>
Seq sample(unsigned sec, unsigned nsec, std::initializer_list<V> values) {
  Seq s;
  s.tm.sec = sec;
  s.tm.nsec = nsec;
  // The sequence needs its length before elements are assigned by index.
  s.data.length(static_cast<CORBA::ULong>(values.size()));
  CORBA::ULong i = 0;
  for (V v : values) s.data[i++] = v;
  return s;
}

class TrevalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.create(TrevalkInit, "Trevalk");
    ASSERT_NE(c, nullptr);
    angleIn = h.feed<RTC::TimedDoubleSeq>(c, "in_angle");
    imageIn = h.feed<RTC::TimedLongSeq>(c, "in_color_image");
    rangeIn = h.feed<RTC::TimedDoubleSeq>(c, "in_range_sensor");
    touchIn = h.feed<RTC::TimedOctetSeq>(c, "in_touch_sensor");
    // Queued inputs, so that one test can hand several samples to successive cycles.
    for (RTC::InPortBase* p : c->inPorts()) p->setKind(RTC::InPortKind::Stream);
    angleOut = h.listen<RTC::TimedDoubleSeq>(c, "out_angle");
    imageOut = h.listen<RTC::TimedLongSeq>(c, "out_color_image");
    rangeOut = h.listen<RTC::TimedLongSeq>(c, "out_range_sensor");
    touchOut = h.listen<RTC::TimedState>(c, "out_touch_sensor");
    ASSERT_EQ(h.activate(c), RTC::RTC_OK);
  }

  // Declared ahead of the readers and writers, so that it outlives them on destruction.
  Harness h;
  RTC::DataFlowComponentBase* c = nullptr;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedDoubleSeq>> angleIn, rangeIn;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedLongSeq>> imageIn;
  std::unique_ptr<RTC::testing::Writer<RTC::TimedOctetSeq>> touchIn;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedDoubleSeq>> angleOut;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedLongSeq>> imageOut, rangeOut;
  std::unique_ptr<RTC::testing::Reader<RTC::TimedState>> touchOut;
};

TEST_F(TrevalkTest, PortsAndProfile) {
  const char* const in[] = {"in_angle", "in_color_image", "in_range_sensor", "in_touch_sensor"};
  const char* const out[] = {"out_angle", "out_color_image", "out_range_sensor", "out_touch_sensor"};
  ASSERT_EQ(c->inPorts().size(), 4u);
  ASSERT_EQ(c->outPorts().size(), 4u);
  // The ports are expected in the order in which onInitialize adds them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c->inPorts()[i]->name(), in[i]);
    EXPECT_EQ(c->outPorts()[i]->name(), out[i]);
  }
  EXPECT_EQ(c->findOutPort("out_touch_sensor")->typeName(), "TimedState");
  EXPECT_EQ(c->findOutPort("out_range_sensor")->typeName(), "TimedLongSeq");
  EXPECT_EQ(c->getProperties().getProperty("vendor"), "Harvenkel");
  EXPECT_EQ(c->getProperties().getProperty("max_instance"), "1");
}

TEST_F(TrevalkTest, AnglesKeepTheFirstTwoAndTheStamp) {
  // The third value must be dropped, and the stamp is nonzero so that its copy can be told from a
  // default one.
  angleIn->write(sample<RTC::TimedDoubleSeq, double>(12, 500000000, {0.5, -1.25, 3.0}));
  h.step(c);
  auto out = angleOut->drain();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].data.length(), 2u);
  EXPECT_EQ(out[0].data[0], 0.5);
  EXPECT_EQ(out[0].data[1], -1.25);
  EXPECT_EQ(out[0].tm.sec, 12u);
  EXPECT_EQ(out[0].tm.nsec, 500000000u);
  // A cycle with only an angle sample must leave the other outputs silent.
  EXPECT_TRUE(rangeOut->drain().empty());
  EXPECT_TRUE(touchOut->drain().empty());
}

TEST_F(TrevalkTest, RangesInMillimetresWithAZeroStamp) {
  // The values cover truncation on both sides of zero: 1234.5 mm becomes 1234 and -1.5 mm becomes
  // -1. The input stamp is nonzero, so the zeros checked below show that it is not passed on.
  rangeIn->write(sample<RTC::TimedDoubleSeq, double>(7, 9, {1.2345, 2.0, 0.0009, -0.0015}));
  h.step(c);
  auto out = rangeOut->drain();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].data.length(), 4u);
  EXPECT_EQ(out[0].data[0], 1234);
  EXPECT_EQ(out[0].data[1], 2000);
  EXPECT_EQ(out[0].data[2], 0);
  EXPECT_EQ(out[0].data[3], -1);
  EXPECT_EQ(out[0].tm.sec, 0u);
  EXPECT_EQ(out[0].tm.nsec, 0u);
  // Only the range input brought a sample.
  EXPECT_TRUE(angleOut->drain().empty());
  EXPECT_TRUE(imageOut->drain().empty());
  EXPECT_TRUE(touchOut->drain().empty());
}

TEST_F(TrevalkTest, ImageCopiedAndEmptySamplesStillWritten) {
  imageIn->write(sample<RTC::TimedLongSeq, CORBA::Long>(3, 4, {7, -2, 0x808080}));
  h.step(c);
  auto img = imageOut->drain();
  ASSERT_EQ(img.size(), 1u);
  ASSERT_EQ(img[0].data.length(), 3u);
  EXPECT_EQ(img[0].data[2], 0x808080);
  EXPECT_EQ(img[0].tm.sec, 0u);

  // An empty sequence is still a new sample. It has to produce an output of length 0, or state 0
  // for touch, rather than no output.
  imageIn->write(RTC::TimedLongSeq());
  rangeIn->write(RTC::TimedDoubleSeq());
  touchIn->write(RTC::TimedOctetSeq());
  h.step(c);
  img = imageOut->drain();
  auto range = rangeOut->drain();
  auto touch = touchOut->drain();
  ASSERT_EQ(img.size(), 1u);
  EXPECT_EQ(img[0].data.length(), 0u);
  ASSERT_EQ(range.size(), 1u);
  EXPECT_EQ(range[0].data.length(), 0u);
  ASSERT_EQ(touch.size(), 1u);
  EXPECT_EQ(touch[0].data, 0);
}

TEST_F(TrevalkTest, TouchIsOneOnlyForTheCharacterOne) {
  touchIn->write(sample<RTC::TimedOctetSeq, CORBA::Octet>(5, 0, {'0', '1', '0'}));
  h.step(c);
  // The octet 1 differs from the character '1' (0x31), so the state is 0, yet the sample still
  // causes a write.
  touchIn->write(sample<RTC::TimedOctetSeq, CORBA::Octet>(5, 0, {1}));
  h.step(c);
  h.step(c);  // nothing new: nothing written
  auto out = touchOut->drain();
  // Three steps but two samples, hence two writes.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data, 1);
  EXPECT_EQ(out[1].data, 0);
  EXPECT_EQ(out[0].tm.sec, 0u);
}

TEST_F(TrevalkTest, ShortAngleSampleEndsTheCycle) {
  // One angle is fewer than the two required, so passAngles returns false and the valid range and
  // touch samples are not read in this cycle.
  angleIn->write(sample<RTC::TimedDoubleSeq, double>(1, 0, {0.5}));
  rangeIn->write(sample<RTC::TimedDoubleSeq, double>(1, 0, {1.0}));
  touchIn->write(sample<RTC::TimedOctetSeq, CORBA::Octet>(1, 0, {'1'}));
  h.step(c);
  EXPECT_TRUE(angleOut->drain().empty());
  EXPECT_TRUE(rangeOut->drain().empty());
  EXPECT_TRUE(touchOut->drain().empty());
  // The cut-short cycle returns RTC_OK, so the component does not leave the active state.
  EXPECT_EQ(c->state(), RTC::LifeCycleState::Active);
  // The short sample was consumed by the first step, so this one finds no new angles and goes on
  // to the other passes.
  h.step(c);  // the other samples are still waiting
  EXPECT_EQ(rangeOut->drain().size(), 1u);
  EXPECT_EQ(touchOut->drain().size(), 1u);
}

TEST_F(TrevalkTest, OneSamplePerInputPerCycle) {
  rangeIn->write(sample<RTC::TimedDoubleSeq, double>(1, 0, {1.0}));
  rangeIn->write(sample<RTC::TimedDoubleSeq, double>(2, 0, {2.0}));
  // passRanges reads once per call, so the second sample stays queued for the next step.
  h.step(c);
  auto first = rangeOut->drain();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].data[0], 1000);
  h.step(c);
  auto second = rangeOut->drain();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].data[0], 2000);
}

}  // namespace
