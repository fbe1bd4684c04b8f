// Makes a manager's components reachable from other processes: the
// administration servants, the in-port endpoints and the names in the
// naming service, bound again whenever the service is found without them.
#pragma once

#include <memory>

#include "rtc/Manager.h"

namespace RTC {

std::unique_ptr<Manager::RemoteHooks> makeRemoteLayer(Manager& manager);

}  // namespace RTC
