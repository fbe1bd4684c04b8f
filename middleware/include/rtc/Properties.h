// Ordered key/value texts with dotted keys, and the text helpers of the
// middleware's utility namespace.
#pragma once

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "rtc/Result.h"

namespace Skeln {

class Properties {
 public:
  Properties() = default;
  // Builds the set from key, value, key, value, ... up to the first empty
  // key (or `count` entries); values are taken literally.
  explicit Properties(const char* const defaults[], long count = LONG_MAX);

  bool hasKey(const std::string& key) const;
  // The value of `key`, or `fallback` when it is not set.
  std::string getProperty(const std::string& key, const std::string& fallback = "") const;
  void setProperty(const std::string& key, const std::string& value);
  bool removeProperty(const std::string& key);

  // Adds or replaces every entry of `other`, keeping this set's order for
  // keys it already has.
  void merge(const Properties& other);
  // The entries under "prefix." with the prefix removed.
  Properties subset(const std::string& prefix) const;

  // Reads "key: value" lines; '#' starts a comment, blank lines are skipped.
  // Fails when the file cannot be read or a line has no ':'.
  RTC::Result<> loadFile(const std::string& path);
  RTC::Result<> loadText(const std::string& text);

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::vector<std::string> keys() const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// printf into a std::string, checked by the compiler like printf.
std::string sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text helpers.
std::string trim(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator, bool trimParts = true);

}  // namespace Skeln
