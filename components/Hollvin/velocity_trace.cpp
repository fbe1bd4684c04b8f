/*
 * Formats one velocity and clock reading in two ways: a console line with stream formatting, and a
 * log text with fixed decimals and no va.
 */
#include "velocity_trace.h"

#include <cstdio>
#include <sstream>

namespace hollvin {

std::string console_line(const RTC::Velocity2D& v, long sec, long usec) {
  std::ostringstream out;
  out << "AUTO  vx: " << v.vx << "vy: " << v.vy << "AUTO  va: " << v.va << "TimeStamp: " << sec << "[s] " << usec
      << "[usec]";
  return out.str();
}

std::string log_text(const RTC::Velocity2D& v, long sec, long usec) {
  // Large doubles in %f need room: size the buffer from the first pass.
  const char* format = "AUTO  vx:%f vy:%f TimeStamp: %ld[s] %ld[usec]";
  int n = std::snprintf(nullptr, 0, format, v.vx, v.vy, sec, usec);
  if (n < 0) return std::string();
  // snprintf counts without the terminating zero, hence one more; the resize below drops it again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, v.vx, v.vy, sec, usec);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace hollvin
