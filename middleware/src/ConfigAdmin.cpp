/*
 * Keeps named sets of configuration values as text and brings those of the active set into the
 * bound parameters. loadSets fills the sets from properties, and update converts the active set's
 * texts into the parameters. The request methods only check and queue a change; applyPending later
 * carries it out through update, so a parameter does not change at the moment of the request. The
 * mutex guards sets, parameters and queue alike, and is recursive because applyPending calls
 * update while holding it.
 */
#include "rtc/ConfigAdmin.h"

namespace RTC {

ConfigAdmin::Param* ConfigAdmin::find(const std::string& name) {
  for (auto& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

const ConfigAdmin::Param* ConfigAdmin::find(const std::string& name) const {
  for (const auto& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

void ConfigAdmin::loadSets(const Skeln::Properties& properties) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& e : properties.entries()) {
    const std::string& key = e.first;
    if (key.compare(0, 5, "conf.") != 0) continue;
    // With "conf.default.gain" the search from 5 finds the dot at 12, giving set "default" and
    // parameter "gain". Only this dot splits, so "conf.default.a.b" names parameter "a.b".
    size_t dot = key.find('.', 5);
    if (dot == std::string::npos) continue;
    std::string set = key.substr(5, dot - 5);
    if (set.empty() || set.compare(0, 2, "__") == 0) continue;
    sets_[set][key.substr(dot + 1)] = e.second;
  }
  // The name is not checked against the loaded sets; when no such set exists, update changes
  // nothing and succeeds.
  std::string active = properties.getProperty("config.active_set", "default");
  active_ = active.empty() ? "default" : active;
}

std::vector<std::string> ConfigAdmin::setNames() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& s : sets_) out.push_back(s.first);
  return out;
}

bool ConfigAdmin::hasSet(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sets_.count(name) != 0;
}

bool ConfigAdmin::isBound(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find(name) != nullptr;
}

std::string ConfigAdmin::refusal(const Param& p, const std::string& text) {
  return p.name + ": \"" + text + "\" is not " + p.takes;
}

// A refused value does not stop the loop: the remaining parameters are still converted, and only
// the first refusal is returned. Parameters the set does not mention keep what they had.
Result<> ConfigAdmin::update() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto set = sets_.find(active_);
  if (set == sets_.end()) return {};
  std::string failure;
  for (auto& p : params_) {
    auto v = set->second.find(p.name);
    if (v == set->second.end()) continue;
    std::string inEffect;
    if (p.convert(v->second, true, &inEffect))
      p.effectiveText = inEffect;
    else if (failure.empty())
      failure = "parameter " + refusal(p, v->second);
  }
  if (!failure.empty()) return Error{failure};
  return {};
}

Result<> ConfigAdmin::requestValue(const std::string& name, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Param* p = find(name);
  if (p == nullptr) return Error{"no parameter " + name};
  // The converted text is dropped here, since effectiveText may change only in update.
  std::string ignored;
  if (!p->convert(value, false, &ignored))
    return Error{refusal(*p, value) + "; " + name + " keeps " + p->effectiveText};
  pendingValues_.emplace_back(name, value);
  return {};
}

Result<> ConfigAdmin::requestActiveSet(const std::string& set) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = sets_.find(set);
  if (it == sets_.end()) return Error{"no configuration set " + set};
  for (const Param& p : params_) {
    auto v = it->second.find(p.name);
    std::string ignored;
    if (v != it->second.end() && !p.convert(v->second, false, &ignored))
      return Error{"set " + set + ": " + refusal(p, v->second) + "; " + p.name + " keeps " + p.effectiveText};
  }
  // One slot, so a later request replaces an earlier one that is still pending.
  pendingSet_ = set;
  return {};
}

bool ConfigAdmin::applyPending() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (pendingValues_.empty() && pendingSet_.empty()) return false;
  // The set is switched before the values are stored, whatever order they were requested in. With
  // set "fast" and gain 2 both pending, the 2 is written into "fast".
  if (!pendingSet_.empty()) {
    active_ = pendingSet_;
    pendingSet_.clear();
  }
  for (const auto& v : pendingValues_) sets_[active_][v.first] = v.second;
  pendingValues_.clear();
  // Every request was checked when it was made, so this refuses nothing.
  auto updated = update();
  if (!updated) log_.error("configuration: %s", updated.error().c_str());
  return true;
}

std::vector<ConfigAdmin::Entry> ConfigAdmin::current() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Entry> out;
  for (const auto& p : params_) out.push_back(Entry{p.name, p.effectiveText});
  return out;
}

std::vector<ConfigAdmin::Entry> ConfigAdmin::setValues(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Entry> out;
  auto set = sets_.find(name);
  if (set == sets_.end()) return out;
  for (const auto& v : set->second) out.push_back(Entry{v.first, v.second});
  return out;
}

}  // namespace RTC
