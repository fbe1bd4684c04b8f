#include "trace_buffer.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
// Below this magnitude the value times 10^6 fits in 64 bits exactly.
constexpr double kFastLimit = 1e12;

int write_unsigned(uint64_t value, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}
}  // namespace

int format_fixed6(double value, char* out) {
  int n = 0;
  if (std::signbit(value)) out[n++] = '-';
  if (std::isnan(value)) {
    std::memcpy(out + n, "nan", 3);
    return n + 3;
  }
  if (std::isinf(value)) {
    std::memcpy(out + n, "inf", 3);
    return n + 3;
  }
  const double magnitude = std::fabs(value);
  if (!(magnitude < kFastLimit)) return 0;
  // magnitude = mantissa * 2^exponent exactly, from the bits of the double.
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t millionths = 0;  // magnitude * 10^6, rounded
  // Subnormals (below 1e-307) round to 0 and are never a tie. Below 10^12
  // the exponent is negative: the value has a binary fraction.
  if (biased != 0) {
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int shift = 1075 - biased;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000000u;  // below 2^73
    if (shift < 100) {
      const unsigned __int128 one = 1;
      const unsigned __int128 quotient = scaled >> shift;
      const unsigned __int128 remainder = scaled & ((one << shift) - 1);
      const unsigned __int128 half = one << (shift - 1);
      millionths = static_cast<uint64_t>(quotient);
      if (remainder > half || (remainder == half && (millionths & 1u) != 0)) ++millionths;
    }  // else below a millionth of a millionth: rounds to 0, never a tie
  }
  n += write_unsigned(millionths / 1000000u, out + n);
  out[n++] = '.';
  uint64_t decimals = millionths % 1000000u;
  for (int i = 5; i >= 0; --i) {
    out[n + i] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return n + 6;
}

void TraceBuffer::print(const char* format, ...) {
  if (m_silent) return;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    m_text.append(small, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    // Long lines ("%f" of 1e100 has over a hundred digits).
    std::size_t at = m_text.size();
    m_text.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&m_text[at], static_cast<std::size_t>(n) + 1, format, again);
    m_text.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
  maybeFlush();
}

void TraceBuffer::text(const char* text) {
  if (m_silent) return;
  m_text.append(text);
  maybeFlush();
}

void TraceBuffer::fixed(double value) {
  if (m_silent) return;
  char digits[32];
  const int n = format_fixed6(value, digits);
  if (n == 0) {
    print("%f", value);
    return;
  }
  m_text.append(digits, static_cast<std::size_t>(n));
  maybeFlush();
}

void TraceBuffer::fixedLine(std::initializer_list<double> values, const char* end) {
  if (m_silent) return;
  // "%f" of the largest double has 316 characters.
  char line[4 * 330];
  std::size_t n = 0;
  for (double value : values) {
    if (n > 0) line[n++] = ' ';
    if (n + 330 > sizeof line) break;  // never with the search's three values
    int length = format_fixed6(value, line + n);
    if (length == 0) length = std::snprintf(line + n, 330, "%f", value);
    n += static_cast<std::size_t>(length);
  }
  m_text.append(line, n);
  m_text.append(end);
  maybeFlush();
}

void TraceBuffer::maybeFlush() {
  if (m_text.size() >= kFlushAt) flush();
}

void TraceBuffer::flush() {
  if (m_text.empty()) return;
  if (m_into != nullptr) {
    m_into->append(m_text);
  } else {
    std::fwrite(m_text.data(), 1, m_text.size(), stdout);
  }
  m_text.clear();
}
