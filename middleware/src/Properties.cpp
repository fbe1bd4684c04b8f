/*
 * Keeps string pairs in a vector in the order their keys were first set. Defaults, merges, subsets
 * and loaded text all go in through setProperty, which replaces the value of a known key, so a key
 * occurs once. Lookups are linear scans. The text helpers at the end serve the parser and other
 * callers.
 */
#include "rtc/Properties.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Skeln {

// The table alternates keys and values and ends at a null or empty key, or when no full pair is
// left: with a count of 5 the fifth entry is ignored. A count of LONG_MAX leaves the end to the
// terminator alone.
Properties::Properties(const char* const defaults[], long count) {
  for (long i = 0; i + 1 < count || count == LONG_MAX; i += 2) {
    if (defaults[i] == nullptr || defaults[i][0] == '\0') break;
    const char* value = defaults[i + 1] != nullptr ? defaults[i + 1] : "";
    setProperty(defaults[i], value);
  }
}

bool Properties::hasKey(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return true;
  return false;
}

// A key set to an empty value returns that empty value, not the fallback.
std::string Properties::getProperty(const std::string& key, const std::string& fallback) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  return fallback;
}

void Properties::setProperty(const std::string& key, const std::string& value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

bool Properties::removeProperty(const std::string& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Values from other win; keys it lacks stay as they are.
void Properties::merge(const Properties& other) {
  for (const auto& e : other.entries_) setProperty(e.first, e.second);
}

// The dot is part of the match: prefix "port" turns "port.in.size" into "in.size", but leaves out
// "ports.x" and "port" itself.
Properties Properties::subset(const std::string& prefix) const {
  Properties out;
  const std::string p = prefix + ".";
  for (const auto& e : entries_)
    if (e.first.compare(0, p.size(), p) == 0) out.setProperty(e.first.substr(p.size()), e.second);
  return out;
}

std::vector<std::string> Properties::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

// Stops at the first bad line, and the lines before it remain set.
RTC::Result<> Properties::loadText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string body = trim(line);
    if (body.empty() || body[0] == '#') continue;
    size_t colon = body.find(':');
    if (colon == std::string::npos || colon == 0) {
      return RTC::Error{"line " + std::to_string(number) + ": expected 'key: value'"};
    }
    setProperty(trim(body.substr(0, colon)), trim(body.substr(colon + 1)));
  }
  return {};
}

RTC::Result<> Properties::loadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return RTC::Error{"cannot read " + path};
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto loaded = loadText(buffer.str());
  if (!loaded) return RTC::Error{path + ": " + loaded.error()};
  return {};
}

std::string sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and the second pass the
  // original.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra character for the terminating NUL, cut off afterwards: "%d" with 42 measures 2,
    // writes into 3 and ends at 2.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string trim(const std::string& text) {
  const char* ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& text, char separator, bool trimParts) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (trimParts) part = trim(part);
    // Empty parts are dropped after any trimming: "a, ,b" gives two parts with trimming and three
    // without.
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace Skeln
