// Everything a component's sources need from the middleware.
#pragma once

#include "rtc/CorbaPort.h"
#include "rtc/DataFlowComponentBase.h"
#include "rtc/ExecutionContext.h"
#include "rtc/InPort.h"
#include "rtc/Logger.h"
#include "rtc/Manager.h"
#include "rtc/OutPort.h"
#include "rtc/Properties.h"
