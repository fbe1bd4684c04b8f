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

// A sample encoded once for all the remote connections of one write; they
// share it until their calls are done. The bytes stay in the stream they
// were encoded into: nothing is copied out.
class EncodedSample {
 public:
  // `sizeHint`: the size expected (the last sample's), so that the buffer
  // rarely grows while encoding.
  template <class T>
  EncodedSample(const T& value, bool littleEndian, size_t sizeHint)
      : stream_(static_cast<CORBA::ULong>(sizeHint), true) {  // cleared: padding goes out as zeros
    stream_.setByteSwapFlag(littleEndian);
    value >>= stream_;
  }
  EncodedSample(const EncodedSample&) = delete;
  EncodedSample& operator=(const EncodedSample&) = delete;
  const uint8_t* data() const { return static_cast<const uint8_t*>(stream_.bufPtr()); }
  size_t size() const { return stream_.bufSize(); }

 private:
  // bufPtr() and bufSize() are not const in omniORB's interface.
  mutable cdrMemoryStream stream_;
};

// A memory stream whose check of a sequence count against the bytes left
// multiplies in 64 bits. omniORB's own check multiplies count and element
// size in 32 bits, so a sample claiming 2^30 doubles in a few bytes would
// pass it and allocate gigabytes.
class BoundedCdrStream : public cdrMemoryStream {
 public:
  explicit BoundedCdrStream(CORBA::ULong size) : cdrMemoryStream(size) {}
  // Reads the bytes where they are; they must stay valid and be aligned
  // to 8 bytes, since CDR aligns relative to the start.
  BoundedCdrStream(const uint8_t* data, size_t size) : cdrMemoryStream(const_cast<uint8_t*>(data), size) {}
  CORBA::Boolean checkInputOverrun(CORBA::ULong itemSize, CORBA::ULong nItems,
                                   omni::alignment_t align = omni::ALIGN_1) override {
    const uintptr_t mask = static_cast<uintptr_t>(align) - 1;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(pd_inb_mkr) + mask) & ~mask;
    const uintptr_t end = reinterpret_cast<uintptr_t>(pd_inb_end);
    const uint64_t left = end > at ? end - at : 0;
    return static_cast<uint64_t>(itemSize) * nItems <= left;
  }
};

// Throws CORBA::MARSHAL unless `stream` has read exactly the `size` bytes
// of its sample: bytes after a sample's end are no part of any sample, so
// a sample followed by them is not taken as if they were not there.
inline void checkWholeSampleRead(const cdrMemoryStream& stream, const void* start, size_t size) {
  const size_t read =
      static_cast<size_t>(static_cast<const uint8_t*>(stream.inPtr()) - static_cast<const uint8_t*>(start));
  if (read != size) throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

// Decodes straight into `out`, which holds a partly decoded sample when
// this throws: for a temporary of the caller's.
template <class T>
void decodeSampleInto(const uint8_t* data, size_t size, bool littleEndian, T& out) {
  if ((reinterpret_cast<uintptr_t>(data) & 7) == 0) {
    // Aligned, as the ORB's buffers are: read in place.
    BoundedCdrStream stream(data, size);
    stream.setByteSwapFlag(littleEndian);
    out <<= stream;
    checkWholeSampleRead(stream, data, size);
    return;
  }
  // Otherwise from an aligned copy.
  BoundedCdrStream stream(static_cast<CORBA::ULong>(size));
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(data), static_cast<int>(size));
  stream.rewindInputPtr();
  stream.setByteSwapFlag(littleEndian);
  out <<= stream;
  checkWholeSampleRead(stream, stream.bufPtr(), size);
}

// Decodes a sample written in the given byte order into `out`. Throws
// CORBA::MARSHAL when the data is truncated, a count runs past its end or
// bytes follow the sample's end;
// `out` is then unchanged, since decoding goes into a temporary.
template <class T>
void decodeSample(const uint8_t* data, size_t size, bool littleEndian, T& out) {
  T value;
  decodeSampleInto(data, size, littleEndian, value);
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
