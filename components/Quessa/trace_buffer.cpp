#include "trace_buffer.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}

void TraceBuffer::print(const char* format, ...) {
  if (silent_) return;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    text_.append(small, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    // Long lines ("%f" of 1e100 has over a hundred digits).
    std::size_t at = text_.size();
    text_.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&text_[at], static_cast<std::size_t>(n) + 1, format, again);
    text_.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
  if (text_.size() >= kFlushAt) flush();
}

void TraceBuffer::flush() {
  if (text_.empty()) return;
  std::fwrite(text_.data(), 1, text_.size(), stdout);
  text_.clear();
}
