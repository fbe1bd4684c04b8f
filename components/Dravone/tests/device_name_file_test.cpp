/*
 * Checks the word scanner on in-memory streams, so no file is needed: a table of key and fallback
 * cases, then one long path.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "device_name_file.h"

namespace {

// The colon belongs to the key, so the case without it falls back to the last word. When nothing
// follows the key, the second read fails and the key word itself is the result.
TEST(DeviceNameFile, TheWordAfterTheFirstKeyElseTheLastWord) {
  struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"conf.default.DeviceFileName: /dev/ttyUSB1\n", "/dev/ttyUSB1"},
      {"a b\n\tconf.default.DeviceFileName:\t/dev/ttyS3 trailing words\n", "/dev/ttyS3"},
      {"#conf.default.DeviceFileName: /dev/ttyUSB2\n", "/dev/ttyUSB2"},  // commented out still matches
      {"conf.default.DeviceFileName: /dev/a\nconf.default.DeviceFileName: /dev/b\n", "/dev/a"},
      {"/dev/ttyACM0\n", "/dev/ttyACM0"},
      {"no key here /dev/last", "/dev/last"},
      {"x conf.default.DeviceFileName:", "conf.default.DeviceFileName:"},
      {"xconf.default.DeviceFileName:y", "xconf.default.DeviceFileName:y"},
      {"conf.default.DeviceFileName /dev/not-the-key", "/dev/not-the-key"},
      {"", ""},
      {" \n\t \n", ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(dravone::last_device_word(in), c.word) << c.text;
  }
}

TEST(DeviceNameFile, LongWordsAreKeptWhole) {
  // 305 characters in all, to show that no fixed-size buffer cuts the word.
  const std::string path = "/dev/" + std::string(300, 'x');
  std::istringstream in("conf.default.DeviceFileName: " + path);
  EXPECT_EQ(dravone::last_device_word(in), path);
}

}  // namespace
