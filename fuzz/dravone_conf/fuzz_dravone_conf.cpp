// The device-name file "Dravone.conf" as arbitrary text: the device path
// taken from it is "" or one whitespace-free word of the text, and it is
// the word after the key when the key stands in a word followed by another.
// (The path then goes to setserial as one argument of a fixed list, never
// through a shell, so no text can change what runs.)
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "device_name_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const std::string word = dravone::last_device_word(in);

  std::vector<std::string> words;
  std::istringstream again(text);
  for (std::string w; again >> w;) words.push_back(w);

  if (words.empty()) {
    FUZZ_CHECK(word.empty());
    return 0;
  }
  for (char c : word) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(c)));
  size_t key = 0;
  while (key < words.size() && words[key].find(dravone::kDeviceNameKey) == std::string::npos) ++key;
  if (key == words.size())
    FUZZ_CHECK(word == words.back());
  else if (key + 1 < words.size())
    FUZZ_CHECK(word == words[key + 1]);
  else
    FUZZ_CHECK(word == words[key]);
  return 0;
}
