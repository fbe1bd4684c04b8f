#include "DeviceNameFile.h"

#include <unistd.h>

#include <fstream>

const char kDeviceNameFile[] = "Dravone.conf";
const char kDeviceNameKey[] = "conf.default.DeviceFileName:";

std::string lastDeviceWord(std::istream& in) {
  std::string buffer;
  std::string word;
  // A failed read (end of file, a directory, an I/O error) ends the loop and
  // leaves the buffer as it was.
  while (in >> word) {
    buffer = word;
    if (word.find(kDeviceNameKey) != std::string::npos) {
      if (in >> word) buffer = word;
      break;
    }
  }
  return buffer;
}

RTC::Result<std::string> readDeviceName() {
  if (::access(kDeviceNameFile, F_OK) != 0)
    return RTC::Error{std::string("[ERROR] not found [") + kDeviceNameFile + "]"};
  std::ifstream in(kDeviceNameFile);
  std::string word = lastDeviceWord(in);
  if (word.empty()) return RTC::Error{"[ERROR] Retrieval failure of DeviceName"};
  return word;
}
