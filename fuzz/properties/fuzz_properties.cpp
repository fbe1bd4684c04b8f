// Configuration text: "key: value" lines as the manager reads them from
// configuration and component files, then the configuration sets built
// from them and applied to bound parameters.
#include <cmath>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "rtc/ConfigAdmin.h"
#include "rtc/Logger.h"
#include "rtc/Properties.h"

namespace {

void checkParsed(const Skeln::Properties& p) {
  std::map<std::string, std::string> seen;
  for (const auto& e : p.entries()) {
    FUZZ_CHECK(!e.first.empty());
    FUZZ_CHECK(e.first == Skeln::trim(e.first));
    FUZZ_CHECK(e.second == Skeln::trim(e.second));
    FUZZ_CHECK(e.first[0] != '#');
    FUZZ_CHECK(e.first.find(':') == std::string::npos);
    FUZZ_CHECK(seen.emplace(e.first, e.second).second);  // one entry per key
    FUZZ_CHECK(p.hasKey(e.first) && p.getProperty(e.first) == e.second);
  }
  // Written back as lines, the entries read back the same.
  std::string text;
  for (const auto& e : p.entries()) text += e.first + ": " + e.second + "\n";
  Skeln::Properties again;
  FUZZ_CHECK(again.loadText(text));
  FUZZ_CHECK(again.entries() == p.entries());
  // Merging a set into itself changes nothing.
  Skeln::Properties self = p;
  self.merge(p);
  FUZZ_CHECK(self.entries() == p.entries());
}

void checkSubset(const Skeln::Properties& p) {
  if (p.empty()) return;
  const std::string& key = p.entries().front().first;
  const size_t dot = key.find('.');
  if (dot == std::string::npos) return;
  const std::string prefix = key.substr(0, dot);
  Skeln::Properties sub = p.subset(prefix);
  for (const auto& e : sub.entries()) FUZZ_CHECK(p.getProperty(prefix + "." + e.first) == e.second);
}

// Parameters of each kind that components bind, fed from the sets the
// text defines; every conversion either succeeds or leaves the variable.
void checkConfiguration(const Skeln::Properties& p) {
  RTC::Logger log("fuzz");
  RTC::ConfigAdmin admin(log);
  double gain = 0.5;
  int id = 3;
  long count = 7;
  std::string name = "start";
  FUZZ_CHECK(admin.bind("gain", gain, "0.5"));
  FUZZ_CHECK(admin.bind("id", id, "3"));
  FUZZ_CHECK(admin.bind("count", count, "7"));
  FUZZ_CHECK(admin.bind("name", name, "start"));
  FUZZ_CHECK(!admin.bind("gain", gain, "1.0"));
  // Parameters named by the text too, so that its own keys find a binding.
  double extra[4] = {0, 0, 0, 0};
  int bound = 0;
  for (const auto& e : p.entries()) {
    if (bound == 4) break;
    const std::string& key = e.first;
    const size_t last = key.rfind('.');
    if (key.compare(0, 5, "conf.") != 0 || last == std::string::npos) continue;
    std::string param = key.substr(last + 1);
    if (param.empty() || admin.isBound(param)) continue;
    admin.bind(param, extra[bound++], e.second);
  }
  admin.loadSets(p);
  (void)admin.update();
  for (const std::string& set : admin.setNames()) FUZZ_CHECK(admin.hasSet(set));
  // Requests from outside take the same conversions.
  for (const auto& e : p.entries()) {
    (void)admin.requestValue(e.first, e.second);
    (void)admin.requestActiveSet(e.second);
  }
  admin.applyPending();
  for (const auto& c : admin.current()) FUZZ_CHECK(admin.isBound(c.name));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RTC::Logger::setCapture([](int, const std::string&, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Skeln::Properties p;
  auto loaded = p.loadText(text);
  if (!loaded) {
    FUZZ_CHECK(!loaded.error().empty());
    return 0;
  }
  checkParsed(p);
  checkSubset(p);
  checkConfiguration(p);
  for (const auto& e : p.entries()) Skeln::split(e.second, ',');
  return 0;
}
