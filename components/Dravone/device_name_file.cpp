#include "device_name_file.h"

#include <unistd.h>

#include <fstream>

namespace dravone {

const char kDeviceNameFile[] = "Dravone.conf";
const char kDeviceNameKey[] = "conf.default.DeviceFileName:";

std::string last_device_word(std::istream& in) {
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

RTC::Result<std::string> read_device_name() {
  if (::access(kDeviceNameFile, F_OK) != 0)
    return RTC::Error{std::string("[ERROR] not found [") + kDeviceNameFile + "]"};
  std::ifstream in(kDeviceNameFile);
  std::string word = last_device_word(in);
  if (word.empty()) return RTC::Error{"[ERROR] Retrieval failure of DeviceName"};
  return word;
}

}  // namespace dravone
