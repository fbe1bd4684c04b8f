// Configuration parameters of a component: bound variables, named sets of
// values and the active set.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/Logger.h"
#include "rtc/Properties.h"

namespace RTC {

class ConfigAdmin {
 public:
  explicit ConfigAdmin(const Logger& log) : log_(log) {}

  // Converts `defaultText` into `variable` (stream extraction into a
  // temporary; text takes it whole) and registers the parameter. Binds
  // nothing, and returns false, when the name is already bound or the
  // default does not convert.
  template <class V>
  bool bind(const std::string& name, V& variable, const std::string& defaultText) {
    log_.trace("bindParameter(%s (default: %s))", name.c_str(), defaultText.c_str());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (find(name) != nullptr) return false;
    V value;
    if (!convert(defaultText, value)) return false;
    variable = value;
    Param p;
    p.name = name;
    p.defaultText = defaultText;
    p.assign = [&variable](const std::string& text) {
      V v;
      if (!convert(text, v)) return false;
      variable = v;
      return true;
    };
    params_.push_back(std::move(p));
    return true;
  }

  // Sets from a component's properties: every "conf.<set>.<param>" entry
  // (sets named "__widget__" and the like, starting with "__", are not
  // sets), and the active set from "config.active_set" (default "default").
  void loadSets(const Skeln::Properties& properties);

  const std::string& activeSetName() const { return active_; }
  std::vector<std::string> setNames() const;
  bool hasSet(const std::string& name) const;
  bool isBound(const std::string& name) const;

  // Assigns every bound variable that the active set has a value for.
  void update();

  // Requests from outside the execution thread; applied by applyPending().
  // False when the parameter is not bound (or the set unknown).
  bool requestValue(const std::string& name, const std::string& value, std::string* error = nullptr);
  bool requestActiveSet(const std::string& set, std::string* error = nullptr);
  // Applies the requests, on the execution thread between cycles. True when
  // something changed.
  bool applyPending();

  struct Entry {
    std::string name;
    std::string value;  // the active set's text, or the default
  };
  std::vector<Entry> current() const;

  template <class V>
  static bool convert(const std::string& text, V& out) {
    std::istringstream in(text);
    V value{};
    in >> value;
    if (in.fail()) return false;
    out = value;
    return true;
  }
  static bool convert(const std::string& text, std::string& out) {
    out = text;
    return true;
  }

 private:
  struct Param {
    std::string name;
    std::string defaultText;
    std::function<bool(const std::string&)> assign;
  };
  Param* find(const std::string& name);
  const Param* find(const std::string& name) const;

  const Logger& log_;
  mutable std::recursive_mutex mutex_;
  std::vector<Param> params_;
  std::map<std::string, std::map<std::string, std::string>> sets_;
  std::string active_ = "default";
  std::vector<std::pair<std::string, std::string>> pendingValues_;
  std::string pendingSet_;
};

}  // namespace RTC
