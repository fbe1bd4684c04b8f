// The texts of configuration parameters. A text is taken only when the
// whole of it converts to the parameter's type and range: a number with
// anything after it ("0.5x", "1,5", "12abc", "3.7" or "7e2" for an int) is
// refused, never cut short; a floating-point value must be finite. A value
// in effect is shown as its own text, whatever was typed for it.
#pragma once

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace RTC {

namespace detail {

// The number in `text`: without surrounding blanks, and without one '+'
// before its digits (which from_chars does not take).
inline std::string_view numberBody(const std::string& text) {
  std::string_view body(text);
  const char* blanks = " \t\r\n\f\v";
  const size_t first = body.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  body = body.substr(first, body.find_last_not_of(blanks) - first + 1);
  if (body.size() > 1 && body[0] == '+' && (body[1] == '.' || (body[1] >= '0' && body[1] <= '9')))
    body.remove_prefix(1);
  return body;
}

template <class V>
constexpr bool isParameterNumber = std::is_arithmetic_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
                                   !std::is_same_v<V, signed char> && !std::is_same_v<V, unsigned char>;

}  // namespace detail

// Converts the whole of `text` into `out`; false, and `out` untouched, when
// it does not convert. A text parameter takes any text as it stands.
template <class V>
bool parseParameter(const std::string& text, V& out) {
  if constexpr (std::is_same_v<V, std::string>) {
    out = text;
    return true;
  } else {
    static_assert(detail::isParameterNumber<V>, "a parameter is a number (not a bool or a char) or a text");
    const std::string_view body = detail::numberBody(text);
    const char* end = body.data() + body.size();
    V value{};
    // Integers in decimal only; floating point in fixed or exponent form,
    // never hexadecimal; both independent of the locale.
    const auto converted = std::from_chars(body.data(), end, value);
    if (body.empty() || converted.ec != std::errc() || converted.ptr != end) return false;
    if constexpr (std::is_floating_point_v<V>) {
      if (!std::isfinite(value)) return false;
    }
    out = value;
    return true;
  }
}

// The text of a value in effect: integers in decimal; floating point in the
// shortest text that reads back as the same value, in fixed form unless
// that would be long.
template <class V>
std::string parameterText(const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    return value;
  } else if constexpr (std::is_integral_v<V>) {
    return std::to_string(value);
  } else {
    static_assert(detail::isParameterNumber<V>, "a parameter is a number (not a bool or a char) or a text");
    constexpr size_t kLongestFixed = 16;
    char fixed[kLongestFixed];
    const auto f = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
    if (f.ec == std::errc()) return std::string(fixed, f.ptr);
    char general[64];
    const auto g = std::to_chars(general, general + sizeof general, value);
    return std::string(general, g.ptr);
  }
}

// What a text must be to convert, for a refusal: "... is not <this>".
template <class V>
std::string parameterTakes() {
  if constexpr (std::is_same_v<V, std::string>) {
    return "a text";
  } else if constexpr (std::is_integral_v<V>) {
    return "a whole number from " + std::to_string(std::numeric_limits<V>::min()) + " to " +
           std::to_string(std::numeric_limits<V>::max());
  } else {
    return "a finite number";
  }
}

}  // namespace RTC
