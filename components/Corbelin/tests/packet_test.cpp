#include <gtest/gtest.h>

#include <deque>

#include "packet.h"

using corbelin::take_packets;
using corbelin::Taken;

namespace {

// A device holding `bytes`; it can fail its count, or fail or come up short
// on one of its reads.
struct ScriptedDevice {
  std::deque<uint8_t> bytes;
  int failCount = 0;  // GetSizeInRxBuffer fails from this ask on (0: never)
  int failRead = 0;   // this read fails (0: never)
  int shortRead = 0;  // this read hands over 5 bytes only, losing the rest asked for
  int asks = 0;
  int reads = 0;
  int GetSizeInRxBuffer() {
    if (++asks == failCount) return -1;
    return static_cast<int>(bytes.size());
  }
  int Read(void* buffer, size_t size) {
    if (++reads == failRead) return -1;
    size_t n = std::min(size, bytes.size());
    if (reads == shortRead) {
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(n - 5));
      n = 5;
    }
    for (size_t i = 0; i < n; ++i) {
      static_cast<uint8_t*>(buffer)[i] = bytes.front();
      bytes.pop_front();
    }
    return static_cast<int>(n);
  }
};

std::deque<uint8_t> counting(int n) {
  std::deque<uint8_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

}  // namespace

TEST(TakePackets, TakesWholePacketsWhileAPacketWaitsUpToTheBound) {
  struct Case {
    int waiting;
    int maxPackets;
    int packets;
    int left;
  } cases[] = {
      {0, 16, 0, 0},     {11, 16, 0, 11},  // less than a packet waits for more
      {12, 16, 1, 0},    {24, 16, 2, 0},   // exactly whole packets: all taken
      {13, 16, 1, 1},    {36, 16, 3, 0},   {40, 16, 3, 4},
      {245, 16, 16, 53}, {192, 16, 16, 0}, {40, 1, 1, 28},  // the bound stops it, the rest waits
  };
  for (const Case& c : cases) {
    ScriptedDevice device{counting(c.waiting)};
    std::vector<uint8_t> received;
    int published = 0;
    const Taken taken = take_packets(device, 12, c.maxPackets, [&](const std::vector<uint8_t>& packet) {
      EXPECT_EQ(packet.size(), 12u);
      received.insert(received.end(), packet.begin(), packet.end());
      ++published;
    });
    EXPECT_FALSE(taken.failed) << c.waiting;
    EXPECT_EQ(taken.packets, c.packets) << c.waiting;
    EXPECT_EQ(published, c.packets) << c.waiting;
    EXPECT_EQ(taken.waiting, c.left) << c.waiting;
    EXPECT_EQ(device.bytes.size(), static_cast<size_t>(c.left));
    const std::deque<uint8_t> inOrder = counting(c.packets * 12);
    EXPECT_EQ(received, std::vector<uint8_t>(inOrder.begin(), inOrder.end())) << c.waiting;
  }
}

TEST(TakePackets, APacketSizeBelowOneAsksAndReadsNothing) {
  for (int size : {0, -1, -12}) {
    ScriptedDevice device{counting(100)};
    const Taken taken = take_packets(device, size, 16, [](const std::vector<uint8_t>&) { ADD_FAILURE(); });
    EXPECT_EQ(taken.packets, 0);
    EXPECT_EQ(device.asks + device.reads, 0) << size;
  }
}

TEST(TakePackets, AFailureStopsAtOnceAndKeepsWhatWasPublished) {
  struct Case {
    int failCount, failRead, published;
  } cases[] = {{1, 0, 0}, {3, 0, 2}, {0, 1, 0}, {0, 3, 2}};
  for (const Case& c : cases) {
    ScriptedDevice device{counting(100), c.failCount, c.failRead};
    int published = 0;
    const Taken taken = take_packets(device, 12, 16, [&](const std::vector<uint8_t>&) { ++published; });
    EXPECT_TRUE(taken.failed);
    EXPECT_EQ(published, c.published) << c.failCount << " " << c.failRead;
  }
}

TEST(TakePackets, AShortReadPublishesOnlyTheBytesRead) {
  ScriptedDevice device{counting(30)};
  device.shortRead = 1;
  std::vector<std::vector<uint8_t>> packets;
  take_packets(device, 12, 16, [&](const std::vector<uint8_t>& packet) { packets.push_back(packet); });
  // The first read lost 7 of its 12 bytes; the next packet follows on.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], (std::vector<uint8_t>{7, 8, 9, 10, 11}));
  EXPECT_EQ(packets[1].front(), 12);
}
