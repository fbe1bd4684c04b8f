// Reads decimal numbers from route-map text, independent of the locale.
//
// A real is an optional sign, digits with an optional fraction (at least
// one digit in all) and an optional exponent; an integer is an optional
// sign and digits. White space may stand before a number. Nothing else is a
// number: no hexadecimal, no "inf" or "nan", so a record letter that follows
// is never swallowed. When no number can be read, the position stays at the
// first character after the white space.
#pragma once

#include <cstddef>

class DecimalReader {
 public:
  DecimalReader(const char* text, std::size_t length) : pos_(text), end_(text + length) {}

  bool atEnd() const { return pos_ == end_; }
  char peek() const { return *pos_; }
  void skip() { ++pos_; }
  const char* position() const { return pos_; }

  // Out-of-range reals become ±HUGE_VAL or ±0; integers saturate.
  bool readReal(double* value);
  bool readInt(int* value);

 private:
  void skipSpace();
  const char* pos_;
  const char* end_;
};
