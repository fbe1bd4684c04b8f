// Taking one fixed-size packet of received bytes from a serial device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corbelin {

// Largest packet the bridge reads. A terminal's receive buffer holds at
// most 4096 bytes, so a larger packet could never be waiting whole.
constexpr int kMaxPacketSize = 4096;

inline bool isValidPacketSize(int packetSize) { return packetSize >= 1 && packetSize <= kMaxPacketSize; }

enum class PacketResult {
  None,    // not enough bytes waiting, or no valid packet size: nothing read
  Packet,  // `packet` holds the bytes read, in arrival order
  Failed,  // the device could not tell what waits, or the read failed
};

// When at least packetSize bytes wait on the device, reads packetSize of
// them into `packet`. Should the device hand over fewer (it lost bytes it
// had announced), `packet` holds only those: no byte is invented and none
// that was read is dropped. Device is SerialPort or a stand-in with its
// GetSizeInRxBuffer and Read.
template <class Device>
PacketResult takePacket(Device& device, int packetSize, std::vector<uint8_t>& packet) {
  packet.clear();
  if (!isValidPacketSize(packetSize)) return PacketResult::None;
  const int waiting = device.GetSizeInRxBuffer();
  if (waiting < 0) return PacketResult::Failed;
  if (waiting < packetSize) return PacketResult::None;
  packet.resize(static_cast<size_t>(packetSize));
  const int got = device.Read(packet.data(), static_cast<size_t>(packetSize));
  if (got < 0) {
    packet.clear();
    return PacketResult::Failed;
  }
  packet.resize(static_cast<size_t>(got < packetSize ? got : packetSize));
  return packet.empty() ? PacketResult::None : PacketResult::Packet;
}

}  // namespace corbelin
