// The process helpers as the tests use them, and where the build tree is.
#pragma once

#include <string>

#include "rtc/Process.h"

namespace RTC {
namespace testing {

using RTC::freeLoopbackPort;
using RTC::NamingService;
using RTC::Process;
using RTC::runProgram;

// The build tree (from RTC_BUILD_DIR, set by CTest).
std::string buildDir();

}  // namespace testing
}  // namespace RTC
