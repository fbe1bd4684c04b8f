/*
 * Scans a number by hand and moves m_pos past it only once it is accepted, so a failed read
 * consumes nothing but leading white space. readReal hands the checked text to std::from_chars,
 * which takes no leading '+', while readInt adds up the digits itself.
 */
#include "decimal_reader.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// White space of the C locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

void DecimalReader::skipSpace() {
  while (m_pos != m_end && is_space(*m_pos)) ++m_pos;
}

bool DecimalReader::readReal(double* value) {
  skipSpace();
  const char* p = m_pos;
  bool negative = false;
  if (p != m_end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* mantissa = p;

  // Decimal magnitude of the first significant digit, for values that do
  // not fit a double.
  long magnitude = 0;
  // Leading zeros do not count towards magnitude: 0123.4 gives 2, and 0.001 gives -3.
  bool significant = false;
  long digits = 0;
  while (p != m_end && is_digit(*p)) {
    if (significant) {
      ++magnitude;
    } else if (*p != '0') {
      significant = true;
    }
    ++p;
    ++digits;
  }
  if (p != m_end && *p == '.') {
    ++p;
    long zeros = 0;
    while (p != m_end && is_digit(*p)) {
      if (!significant) {
        if (*p != '0') {
          significant = true;
          magnitude = -(zeros + 1);
        } else {
          ++zeros;
        }
      }
      ++p;
      ++digits;
    }
  }
  if (digits == 0) return false;

  long exponent = 0;
  if (p != m_end && (*p == 'e' || *p == 'E')) {
    // An exponent counts only with a digit in it: for "2e+" the value 2 is read and the position
    // stays at the 'e'.
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != m_end && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    if (q != m_end && is_digit(*q)) {
      while (q != m_end && is_digit(*q)) {
        if (exponent < 1000000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (negativeExponent) exponent = -exponent;
      p = q;
    }
  }

  double result = 0.0;
  auto converted = std::from_chars(mantissa, p, result, std::chars_format::general);
  if (converted.ec == std::errc::result_out_of_range) {
    // The range error does not tell overflow from underflow, so the decimal position decides:
    // 0.001e400 gives -3 + 400 > 0 and becomes HUGE_VAL, while 5e-400 gives 0 - 400 and becomes 0.
    result = (significant && magnitude + exponent > 0) ? HUGE_VAL : 0.0;
  } else if (converted.ec != std::errc() || converted.ptr != p) {
    return false;  // not reached: the text was checked above
  }
  *value = negative ? -result : result;
  m_pos = p;
  return true;
}

bool DecimalReader::readInt(int* value) {
  skipSpace();
  const char* p = m_pos;
  bool negative = false;
  if (p != m_end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == m_end || !is_digit(*p)) return false;
  long long magnitude = 0;
  while (p != m_end && is_digit(*p)) {
    // Digits after the value passes 2147483648 are consumed but not added, so magnitude cannot
    // overflow; letting it reach INT_MAX + 1 keeps -2147483648 exact.
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) signedValue = INT_MAX;
  if (signedValue < INT_MIN) signedValue = INT_MIN;
  *value = static_cast<int>(signedValue);
  m_pos = p;
  return true;
}
