// Configuration parameters of a component: bound variables, named sets of
// values and the active set.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/Logger.h"
#include "rtc/ParameterValue.h"
#include "rtc/Properties.h"
#include "rtc/Result.h"

namespace RTC {

class ConfigAdmin {
 public:
  explicit ConfigAdmin(const Logger& log) : log_(log) {}

  // Converts `defaultText` into `variable` (the whole text, as
  // parseParameter takes it) and registers the parameter. Binds nothing,
  // and returns false, when the name is already bound or the default does
  // not convert.
  template <class V>
  bool bind(const std::string& name, V& variable, const std::string& defaultText) {
    log_.trace("bindParameter(%s (default: %s))", name.c_str(), defaultText.c_str());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (find(name) != nullptr) return false;
    V value{};
    if (!parseParameter(defaultText, value)) return false;
    variable = value;
    Param p;
    p.name = name;
    p.effectiveText = parameterText(value);
    p.takes = parameterTakes<V>();
    p.convert = [&variable](const std::string& text, bool assign, std::string* inEffect) {
      V v{};
      if (!parseParameter(text, v)) return false;
      if (assign) variable = v;
      *inEffect = parameterText(v);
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
  // value that does not convert leaves its variable as it was and is the
  // error ("parameter <name>: \"<text>\" is not <what it takes>"); the
  // first such value is named, the others are still assigned.
  Result<> update();

  // Requests from outside the execution thread; applied by applyPending().
  // Checked here with the conversion of the binding, so that a caller
  // learns at once: refused when the parameter is not bound, the set is
  // unknown, or a value does not convert. A refused request changes
  // nothing.
  Result<> requestValue(const std::string& name, const std::string& value);
  Result<> requestActiveSet(const std::string& set);
  // Applies the requests, on the execution thread between cycles. True when
  // something changed.
  bool applyPending();

  struct Entry {
    std::string name;
    std::string value;
  };
  // The values in effect: for each bound parameter, the text of the value
  // last converted into its variable (the default, or a set's value), as
  // parameterText writes it. A set that lacks the parameter leaves the
  // previous value in effect.
  std::vector<Entry> current() const;
  // The texts that set `name` holds, in key order (empty for an unknown set).
  std::vector<Entry> setValues(const std::string& name) const;

 private:
  struct Param {
    std::string name;
    std::string effectiveText;
    std::string takes;  // what a text must be to convert
    // Converts `text`, into the variable too when `assign`; gives the
    // text of the converted value.
    std::function<bool(const std::string& text, bool assign, std::string* inEffect)> convert;
  };
  // Why `text` is refused for `p`: "<name>: \"<text>\" is not <what it takes>".
  static std::string refusal(const Param& p, const std::string& text);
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
