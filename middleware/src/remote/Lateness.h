// Whether a call from a writer in another process came later than the
// writer's call timeout, so that the writer has already given up on it.
//
// The call carries the time it was made on the writer's monotonic clock;
// its arrival is read on this process's. The two clocks differ by an
// offset nobody knows, and that offset drifts. So the gauge compares each
// call's delay (arrival minus send time, offset included) with a base: the
// least delay seen, allowed to rise since then by a tenth of the writer's
// time that passed (that covers a clock up to 9 % slower than ours: a tenth
// of its time is 1/11 of ours). A call is late when its delay exceeds that
// base by more than the timeout.
//  - no constant offset makes a call late: it is in every delay and in the
//    base alike;
//  - no drift within that makes a call late: a writer's clock running
//    slow raises the delays less than the allowance raises the base; one
//    running fast only lowers them;
//  - a call that waited through a stall of this process, of the writer's
//    socket or of the network carries its old send time: its delay is the
//    stall, while the allowance grew only by a tenth of the writer's time
//    between it and the call before it (one cycle of the writer).
// A late call becomes the base, so that a drift past the allowance (or a
// writer whose clock was set) costs one refused call, never all later ones.
//
// Every time is any 64-bit value from the wire; the arithmetic is done in
// 128 bits and cannot overflow.
#pragma once

#include <cstdint>

namespace RTC {

class Lateness {
 public:
  explicit Lateness(int64_t timeoutNs) : timeoutNs_(timeoutNs) {}

  // Judges one call, and takes it into the base. True when it is late.
  bool late(int64_t arrivedNs, int64_t sentNs);
  // How much later than the base the last call judged came, in ns (at most
  // 0 when not; saturated to the 64-bit range), for messages.
  int64_t lastExcessNs() const { return lastExcessNs_; }

  // The base rises by 1/kDriftDivisor of the writer's time between calls.
  static constexpr int kDriftDivisor = 10;

 private:
  __extension__ typedef __int128 Wide;
  int64_t timeoutNs_;
  bool seen_ = false;
  Wide base_ = 0;           // the least delay, raised by the allowance since
  int64_t lastSentNs_ = 0;  // the latest send time seen
  int64_t lastExcessNs_ = 0;
};

}  // namespace RTC
