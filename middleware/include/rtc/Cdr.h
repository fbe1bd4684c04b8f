// CDR encoding of port samples with the stubs' own marshalling operators,
// and the type name and repository id a port announces.
#pragma once

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RTC {

// The byte order this host writes.
bool hostIsLittleEndian();

// Encodes `value` in the given byte order (the host's by default).
template <class T>
std::vector<uint8_t> encodeSample(const T& value, bool littleEndian = hostIsLittleEndian()) {
  // Cleared memory, so that alignment padding goes out as zeros.
  cdrMemoryStream stream(0, true);
  stream.setByteSwapFlag(littleEndian);
  value >>= stream;
  const uint8_t* begin = static_cast<const uint8_t*>(stream.bufPtr());
  return std::vector<uint8_t>(begin, begin + stream.bufSize());
}

// A memory stream whose check of a sequence count against the bytes left
// multiplies in 64 bits. omniORB's own check multiplies count and element
// size in 32 bits, so a sample claiming 2^30 doubles in a few bytes would
// pass it and allocate gigabytes.
class BoundedCdrStream : public cdrMemoryStream {
 public:
  explicit BoundedCdrStream(CORBA::ULong size) : cdrMemoryStream(size) {}
  CORBA::Boolean checkInputOverrun(CORBA::ULong itemSize, CORBA::ULong nItems,
                                   omni::alignment_t align = omni::ALIGN_1) override {
    const uintptr_t mask = static_cast<uintptr_t>(align) - 1;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(pd_inb_mkr) + mask) & ~mask;
    const uintptr_t end = reinterpret_cast<uintptr_t>(pd_inb_end);
    const uint64_t left = end > at ? end - at : 0;
    return static_cast<uint64_t>(itemSize) * nItems <= left;
  }
};

// Decodes a sample written in the given byte order into `out`. Throws
// CORBA::MARSHAL when the data is truncated or a count runs past its end;
// `out` is then unchanged, since decoding goes into a temporary.
template <class T>
void decodeSample(const uint8_t* data, size_t size, bool littleEndian, T& out) {
  // The stream reads from its own copy, aligned as CDR requires.
  BoundedCdrStream stream(static_cast<CORBA::ULong>(size));
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(data), static_cast<int>(size));
  stream.rewindInputPtr();
  stream.setByteSwapFlag(littleEndian);
  T value;
  value <<= stream;
  out = value;
}

// Type code of T through a default value inserted into an Any.
template <class T>
CORBA::TypeCode_var typeCodeOf() {
  CORBA::Any any;
  any <<= T();
  return any.type();
}

template <class T>
std::string typeNameOf() {
  return typeCodeOf<T>()->name();
}

template <class T>
std::string repositoryIdOf() {
  return typeCodeOf<T>()->id();
}

}  // namespace RTC
