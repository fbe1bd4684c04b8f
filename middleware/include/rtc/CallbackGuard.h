// Runs a callback body so that no exception leaves it: the exception is
// logged with the callback's name and the callback reports RTC_ERROR.
#pragma once

#include <omniORB4/CORBA.h>

#include <exception>

#include "rtc/Logger.h"
#include "rtc/ReturnCode.h"

namespace RTC {

template <class F>
ReturnCode_t guardedCallback(const Logger& log, const char* callback, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log.error("%s: %s", callback, e.what());
  } catch (const CORBA::Exception& e) {
    log.error("%s: CORBA exception %s", callback, e._name());
  } catch (...) {
    log.error("%s: unknown exception", callback);
  }
  return RTC_ERROR;
}

}  // namespace RTC
