// Samples as a remote in-port receives them: arbitrary bytes, in either
// byte order, delivered to an in-port of each port data type through the
// port's receiving end, the way the remote layer hands them over.
//
// A delivery either queues one sample or is refused and counted; a refused
// one leaves the queue and the variable alone, and what was queued
// re-encodes stably (encode, decode, encode gives the same bytes).
#include <vector>

#include "fuzz_check.h"
#include "port_types.h"
#include "rtc/Cdr.h"
#include "rtc/InPort.h"

namespace {

template <class T>
void deliver(const uint8_t* data, size_t size, bool little) {
  static T value;
  static RTC::InPort<T> port("in", value);
  const std::vector<uint8_t> before = RTC::encodeSample(value, little);
  const uint64_t failures = port.decodeFailureCount();

  const bool accepted = port.sink()->deliverEncoded(data, size, little);
  if (!accepted) {
    FUZZ_CHECK(port.decodeFailureCount() == failures + 1);
    FUZZ_CHECK(port.unreadCount() == 0);
    FUZZ_CHECK(!port.read());
    FUZZ_CHECK(RTC::encodeSample(value, little) == before);
    return;
  }
  FUZZ_CHECK(port.unreadCount() == 1);
  FUZZ_CHECK(port.read());
  const std::vector<uint8_t> once = RTC::encodeSample(value, little);
  T again;
  RTC::decodeSample(once.data(), once.size(), little, again);
  FUZZ_CHECK(RTC::encodeSample(again, little) == once);
  // The other byte order carries the same value.
  const std::vector<uint8_t> swapped = RTC::encodeSample(value, !little);
  T fromSwapped;
  RTC::decodeSample(swapped.data(), swapped.size(), !little, fromSwapped);
  FUZZ_CHECK(RTC::encodeSample(fromSwapped, little) == once);
}

template <class... T>
void dispatch(fuzz::TypeList<T...>, int index, const uint8_t* data, size_t size, bool little) {
  int i = 0;
  // Calls deliver<T> for the index'th type.
  (void)std::initializer_list<int>{((i++ == index ? deliver<T>(data, size, little) : void()), 0)...};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  dispatch(fuzz::PortTypes(), fuzz::typeIndexOf(data[0]), data + 1, size - 1, fuzz::littleEndianOf(data[0]));
  return 0;
}
