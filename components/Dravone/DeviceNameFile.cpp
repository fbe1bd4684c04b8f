#include "DeviceNameFile.h"

#include <unistd.h>

#include <cstdio>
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

bool readDeviceName(std::string* path) {
  if (::access(kDeviceNameFile, F_OK) != 0) {
    std::fprintf(stderr, "[ERROR] not found [%s]\n", kDeviceNameFile);
    return false;
  }
  std::ifstream in(kDeviceNameFile);
  std::string word = lastDeviceWord(in);
  if (word.empty()) {
    std::fprintf(stderr, "[ERROR] Retrieval failure of DeviceName\n");
    return false;
  }
  *path = word;
  return true;
}
