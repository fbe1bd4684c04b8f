// What a plain function gives back: its value, or an error the caller can
// print as it stands (one line, naming what failed and why).
//
//   RTC::Result<std::string> readName();          // a value or an error
//   RTC::Result<> replace(const std::string& f);  // nothing, or an error
//
//   if (auto name = readName()) use(name.value());
//   else log.error("%s", name.error().c_str());
//
// A function fails with `return RTC::Error{"cannot open " + path + ": " + why};`.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace RTC {

struct Error {
  std::string message;
};

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error.message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error.message)) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

}  // namespace RTC
