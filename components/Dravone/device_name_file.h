// The device-name file "Dravone.conf": the motor controller's device path is
// the word after the first word that contains the key
// "conf.default.DeviceFileName:".
#pragma once

#include <istream>
#include <string>

#include "rtc/Result.h"

namespace dravone {

extern const char kDeviceNameFile[];
extern const char kDeviceNameKey[];

// Reads words until the key word and the word after it, or to the end; the
// result is the last word read ("" when none was).
std::string last_device_word(std::istream& in);

// The device path from kDeviceNameFile in the working directory; an error
// when the file is missing or gives no word.
RTC::Result<std::string> read_device_name();

}  // namespace dravone
