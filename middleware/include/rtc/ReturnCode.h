#pragma once

namespace RTC {

enum ReturnCode_t {
  RTC_OK = 0,
  RTC_ERROR = 1,
  BAD_PARAMETER = 2,
  UNSUPPORTED = 3,
  OUT_OF_RESOURCES = 4,
  PRECONDITION_NOT_MET = 5
};

// Identifies the execution context a callback comes from.
typedef int UniqueId;

enum class LifeCycleState { Created, Inactive, Active, Error, Finalized };
const char* toString(LifeCycleState state);

}  // namespace RTC
