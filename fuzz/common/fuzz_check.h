// What a fuzz target needs besides its own code: a check that stops the
// run with a message, and a reader that takes typed values off the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A property that must hold for every input; a failure is a finding.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace fuzz {

// Takes values off the front of the input; past its end every value is 0,
// so any input, however short, decodes to something.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  size_t remaining() const { return m_size - m_pos; }
  bool empty() const { return m_pos >= m_size; }

  uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  // Any bit pattern: NaN, infinities and denormals included.
  double rawDouble() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Mostly ordinary magnitudes, sometimes the special values: a byte
  // chooses which, so the fuzzer reaches both kinds quickly.
  double number() {
    const uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return rawDouble();
      case 1: return static_cast<int16_t>(u16()) / 100.0;    // -327..327
      case 2: return static_cast<int16_t>(u16()) / 10000.0;  // -3.3..3.3
      default: return static_cast<int32_t>(u32()) / 1.0e6;   // -2147..2147
    }
  }
  // Up to `max` bytes (fewer when the input ends).
  std::string bytes(size_t max) {
    size_t n = max < remaining() ? max : remaining();
    std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return out;
  }
  std::string rest() { return bytes(remaining()); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace fuzz
