// The texts with which the velocity switch reports a forwarded command.
#pragma once

#include <string>

#include "BasicTypes.hh"

namespace hollvin {

// Console line (without its line end): the parts run together, the doubles
// in the stream's default format.
std::string console_line(const RTC::Velocity2D& v, long sec, long usec);

// Logger text at INFO.
std::string log_text(const RTC::Velocity2D& v, long sec, long usec);

}  // namespace hollvin
