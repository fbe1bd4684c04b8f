// Taking fixed-size packets of received bytes from a serial device.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corbelin {

// Most packets one cycle takes. A peer that sends faster than one packet a
// cycle is caught up with, while a cycle stays short and a reader's stream
// in-port (64 samples deep) is not flooded by one cycle: at 100 Hz with
// 12-byte packets this takes 19200 bytes a second, more than 115200 baud
// carries.
constexpr int kMaxPacketsPerCycle = 16;

// A packet is taken once packet_size bytes wait, so a receive queue of
// `capacity` bytes serves packets of up to capacity bytes.
inline int largest_packet_size(int capacity) { return capacity; }

// Bytes still waiting after a cycle beyond which the queue is filling up
// faster than packets are taken: half the queue, and never less than the
// one partial packet that may rightly wait.
inline int backlog_threshold(int capacity, int packetSize) { return std::max(capacity / 2, packetSize); }

struct Taken {
  bool failed = false;  // the device could not tell what waits, or a read failed
  int packets = 0;      // packets handed to `publish`
  int waiting = 0;      // bytes waiting when the last count was asked
};

// Takes packets of packetSize bytes, in arrival order, while at least
// packetSize bytes wait (a device that answers once and then waits has its
// whole answer taken), at most maxPackets of them, and hands each to
// publish(const std::vector<uint8_t>&). Should the device hand over fewer
// bytes than asked (it lost bytes it had announced), the packet holds only
// those: no byte is invented and none that was read is dropped. A packet
// size below 1 reads nothing and asks nothing. Device is SerialPort or a
// stand-in with its GetSizeInRxBuffer and Read.
template <class Device, class Publish>
Taken take_packets(Device& device, int packetSize, int maxPackets, Publish&& publish) {
  Taken taken;
  if (packetSize < 1) return taken;
  std::vector<uint8_t> packet;
  for (;;) {
    const int waiting = device.GetSizeInRxBuffer();
    if (waiting < 0) {
      taken.failed = true;
      return taken;
    }
    taken.waiting = waiting;
    if (waiting < packetSize || taken.packets >= maxPackets) return taken;
    packet.resize(static_cast<size_t>(packetSize));
    const int got = device.Read(packet.data(), static_cast<size_t>(packetSize));
    if (got < 0) {
      taken.failed = true;
      return taken;
    }
    if (got == 0) return taken;  // announced but not there: left for a later cycle
    packet.resize(static_cast<size_t>(std::min(got, packetSize)));
    publish(static_cast<const std::vector<uint8_t>&>(packet));
    ++taken.packets;
  }
}

}  // namespace corbelin
