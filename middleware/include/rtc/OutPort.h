// Data output port over a component's member variable.
#pragma once

#include <memory>

#include "rtc/Cdr.h"
#include "rtc/PortBase.h"

namespace RTC {

template <class T>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, T& value) : OutPortBase(name, typeNameOf<T>(), repositoryIdOf<T>()), value_(value) {}

  // Sends the variable's value to every connection. True only when there
  // is a connection and every one accepted the sample.
  bool write() { return writeErased(&value_, &encodeErased); }
  bool write(const T& value) {
    value_ = value;
    return write();
  }

 private:
  static std::shared_ptr<const EncodedSample> encodeErased(const void* value, bool littleEndian, size_t sizeHint) {
    return std::make_shared<const EncodedSample>(*static_cast<const T*>(value), littleEndian, sizeHint);
  }
  T& value_;
};

}  // namespace RTC
