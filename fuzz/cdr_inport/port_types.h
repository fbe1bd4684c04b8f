// The data types that travel on the system's ports, in a fixed order: the
// first byte of a CDR fuzz input chooses one of them and the byte order.
// Also the screen for the one decoding fault that is known and not yet
// mended (see cdrLengthOverflows).
#pragma once

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/Cdr.h"

namespace fuzz {

template <class... T>
struct TypeList {};

using PortTypes = TypeList<Kesh::TimedPose2D, Kesh::TimedPath2DSeq, RTC::Path, Kesh::TimedVelocity2D,
                           RTC::TimedObstacles, RTC::TimedDoubleSeq, RTC::TimedLongSeq, RTC::TimedOctetSeq,
                           RTC::TimedState, Kesh::TimedState, RTC::TimedVelocity>;
constexpr int kPortTypeCount = 11;

// Selector byte: type index times two, plus one for little-endian.
inline int typeIndexOf(uint8_t selector) { return (selector >> 1) % kPortTypeCount; }
inline bool littleEndianOf(uint8_t selector) { return (selector & 1) != 0; }

// omniORB's memory stream checks a sequence's element count against the
// bytes left by multiplying count and element size in 32 bits. A count of
// 2^30 doubles (or longs) wraps the product to 0 and passes, and the
// sequence then allocates 8 GiB (4 GiB) for a sample of a few bytes. This
// stream does the product in 64 bits and remembers whether it wrapped.
class WrapCheckingStream : public cdrMemoryStream {
 public:
  explicit WrapCheckingStream(CORBA::ULong size) : cdrMemoryStream(size) {}
  CORBA::Boolean checkInputOverrun(CORBA::ULong itemSize, CORBA::ULong nItems,
                                   omni::alignment_t align = omni::ALIGN_1) override {
    if (static_cast<uint64_t>(itemSize) * nItems > 0xffffffffull) {
      wrapped = true;
      return false;
    }
    return cdrMemoryStream::checkInputOverrun(itemSize, nItems, align);
  }
  bool wrapped = false;
};

template <class T>
bool countWraps(const uint8_t* data, size_t size, bool littleEndian) {
  WrapCheckingStream stream(static_cast<CORBA::ULong>(size));
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(data), static_cast<int>(size));
  stream.rewindInputPtr();
  stream.setByteSwapFlag(littleEndian);
  T value;
  try {
    value <<= stream;
  } catch (const CORBA::SystemException&) {
  }
  return stream.wrapped;
}

// True when a sample of the type with `repositoryId` carries a count that
// the middleware's decoding would take for an allocation of gigabytes. The
// targets leave such inputs out until the middleware bounds the count
// itself; RTC_FUZZ_CDR_UNSCREENED=1 delivers them anyway (to check a mend).
template <class... T>
bool cdrCountWraps(TypeList<T...>, const std::string& repositoryId, const uint8_t* data, size_t size,
                   bool littleEndian) {
  static const bool unscreened = std::getenv("RTC_FUZZ_CDR_UNSCREENED") != nullptr;
  if (unscreened) return false;
  bool wraps = false;
  (void)std::initializer_list<int>{
      ((!wraps && repositoryId == RTC::repositoryIdOf<T>() ? (wraps = countWraps<T>(data, size, littleEndian)) : false),
       0)...};
  return wraps;
}

inline bool cdrCountWraps(const std::string& repositoryId, const uint8_t* data, size_t size, bool littleEndian) {
  return cdrCountWraps(PortTypes(), repositoryId, data, size, littleEndian);
}

}  // namespace fuzz
