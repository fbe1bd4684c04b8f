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
#include "rtc/Result.h"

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
    p.effectiveText = defaultText;
    p.converts = [](const std::string& text) {
      V v;
      return convert(text, v);
    };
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

  // Assigns every bound variable that the active set has a value for. A
  // value that does not convert is logged and the variable keeps its value.
  void update();

  // Requests from outside the execution thread; applied by applyPending().
  // Checked here with the conversion of the binding, so that a caller
  // learns at once what would otherwise only be logged later: refused when
  // the parameter is not bound, the set is unknown, or a value does not
  // convert. A refused request changes nothing.
  Result<> requestValue(const std::string& name, const std::string& value);
  Result<> requestActiveSet(const std::string& set);
  // Applies the requests, on the execution thread between cycles. True when
  // something changed.
  bool applyPending();

  struct Entry {
    std::string name;
    std::string value;
  };
  // The values in effect: for each bound parameter, the text last converted
  // into its variable (the default, or a set's value). A set that lacks the
  // parameter leaves the previous value in effect, and so does a value that
  // did not convert.
  std::vector<Entry> current() const;
  // The texts that set `name` holds, in key order (empty for an unknown set).
  std::vector<Entry> setValues(const std::string& name) const;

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
    std::string effectiveText;
    std::function<bool(const std::string&)> converts;  // checks, assigns nothing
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
