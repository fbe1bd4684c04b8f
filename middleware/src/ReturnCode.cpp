/*
 * Gives life cycle states their names and finds out the byte order of the host.
 */
#include "rtc/ReturnCode.h"
#include "rtc/Cdr.h"

namespace RTC {

const char* toString(LifeCycleState state) {
  switch (state) {
    case LifeCycleState::Created: return "CREATED";
    case LifeCycleState::Inactive: return "INACTIVE";
    case LifeCycleState::Active: return "ACTIVE";
    case LifeCycleState::Error: return "ERROR";
    case LifeCycleState::Finalized: return "FINALIZED";
  }
  // Reached only by a value that is none of the enumerators.
  return "UNKNOWN";
}

bool hostIsLittleEndian() {
  const uint16_t probe = 1;
  // The lowest-addressed byte of 1 is 1 on a little-endian host and 0 on a big-endian one.
  return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

}  // namespace RTC
