/*
 * Checks takePacket against a scripted device, so no hardware is needed: how many waiting bytes it
 * wants, which packet sizes it accepts, and how it reports failed, short and empty reads. Each
 * test sets up a ScriptedDevice, makes the call and compares the result, and in places also the
 * vector or the device's read count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "packet.h"

using corbelin::PacketResult;
using corbelin::takePacket;

namespace {

// A device that announces `waiting` bytes and then hands over `delivers`
// of them (or fails with a negative value).
struct ScriptedDevice {
  int waiting = 0;
  int delivers = 0;
  int reads = 0;
  size_t asked = 0;
  int GetSizeInRxBuffer() { return waiting; }
  // Writes `delivers` bytes without looking at `size`, so a case must not deliver more than the
  // caller's buffer holds.
  int Read(void* buffer, size_t size) {
    ++reads;
    asked = size;
    if (delivers < 0) return delivers;
    for (int i = 0; i < delivers; ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(0xA0 + i);
    return delivers;
  }
};

}  // namespace

TEST(TakePacket, ReadsExactlyOnePacketOnceEnoughBytesWait) {
  struct Case {
    int waiting;
    bool reads;
  } cases[] = {{0, false}, {11, false}, {12, true}, {13, true}, {40, true}};
  for (const Case& c : cases) {
    ScriptedDevice device{c.waiting, 12};
    // Starts with three stale bytes, so the size of 0 expected below shows that takePacket clears
    // the vector even when it reads nothing.
    std::vector<uint8_t> packet(3, 0xFF);
    EXPECT_EQ(takePacket(device, 12, packet), c.reads ? PacketResult::Packet : PacketResult::None) << c.waiting;
    EXPECT_EQ(device.reads, c.reads ? 1 : 0);
    EXPECT_EQ(packet.size(), c.reads ? 12u : 0u);
    if (c.reads) {
      EXPECT_EQ(device.asked, 12u);
    }
  }
}

TEST(TakePacket, PacketSizesOutsideOneToTheBoundReadNothing) {
  for (int size : {0, -1, -12, corbelin::kMaxPacketSize + 1, 1 << 30}) {
    // With 2^30 bytes announced, a lack of data cannot explain None; it must be the size that is
    // rejected.
    ScriptedDevice device{1 << 30, 12};
    std::vector<uint8_t> packet;
    EXPECT_EQ(takePacket(device, size, packet), PacketResult::None) << size;
    EXPECT_EQ(device.reads, 0);
  }
  ScriptedDevice device{corbelin::kMaxPacketSize, corbelin::kMaxPacketSize};
  std::vector<uint8_t> packet;
  EXPECT_EQ(takePacket(device, corbelin::kMaxPacketSize, packet), PacketResult::Packet);
  EXPECT_EQ(packet.size(), static_cast<size_t>(corbelin::kMaxPacketSize));
}

TEST(TakePacket, ANegativeCountOrAFailedReadIsAFailure) {
  ScriptedDevice unplugged{-1, 12};
  std::vector<uint8_t> packet;
  EXPECT_EQ(takePacket(unplugged, 12, packet), PacketResult::Failed);
  EXPECT_EQ(unplugged.reads, 0);

  ScriptedDevice failing{20, -1};
  EXPECT_EQ(takePacket(failing, 12, packet), PacketResult::Failed);
  EXPECT_TRUE(packet.empty());
}

TEST(TakePacket, AShortReadKeepsOnlyTheBytesRead) {
  ScriptedDevice shortRead{12, 5};
  std::vector<uint8_t> packet;
  EXPECT_EQ(takePacket(shortRead, 12, packet), PacketResult::Packet);
  EXPECT_EQ(packet, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));

  // `packet` still holds five bytes from the call above, so this also checks that a read of 0
  // empties it.
  ScriptedDevice nothingRead{12, 0};
  EXPECT_EQ(takePacket(nothingRead, 12, packet), PacketResult::None);
  EXPECT_TRUE(packet.empty());
}
