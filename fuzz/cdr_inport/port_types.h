// The data types that travel on the system's ports, in a fixed order: the
// first byte of a CDR fuzz input chooses one of them and the byte order.
#pragma once

#include <cstdint>

#include "BasicTypes.hh"
#include "Quandrel.hh"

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

}  // namespace fuzz
