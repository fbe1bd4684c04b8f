// The claim a component makes on the process's one point grid, with the
// message for the user when another component holds it.
#pragma once

#include <string>

#include "nearest.h"
#include "rtc/Logger.h"

inline bool claim_grid_for(const void* owner, const std::string& name, const RTC::Logger& log) {
  if (claim_grid(owner, name)) return true;
  log.error("the obstacle point grid of this process is in use by %s; run %s in a process of its own",
            grid_holder().c_str(), name.c_str());
  return false;
}
