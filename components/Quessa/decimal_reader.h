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
  DecimalReader(const char* text, std::size_t length) : m_pos(text), m_end(text + length) {}

  bool atEnd() const { return m_pos == m_end; }
  char peek() const { return *m_pos; }
  void skip() { ++m_pos; }
  const char* position() const { return m_pos; }

  // Out-of-range reals become ±HUGE_VAL or ±0; integers saturate.
  bool readReal(double* value);
  bool readInt(int* value);

 private:
  void skipSpace();
  const char* m_pos;
  const char* m_end;
};
