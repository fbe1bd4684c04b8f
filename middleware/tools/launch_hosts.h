// The host sides of a deployment that spans machines: one file describes
// every machine, and the launcher on each one starts only that machine's
// programs. Keys:
//   host.<side>.address: ADDR       the address the side's programs listen on
//   host.<side>.endpoint: ENDPOINT  their ORB endpoint (giop:tcp:ADDR: by default)
//   program.<label>.host: <side>    the side a program runs on
//   naming.host: <side>             the side that runs the naming service,
//   naming.port: 2809               listening on ADDR:port
//   control.host: <side>            the side that waits for every component,
//                                   connects and activates them
// A file without host.* keys runs on one machine, as before.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rtc/Properties.h"
#include "rtc/Result.h"

namespace launch {

struct HostSide {
  std::string name;
  std::string address;
  std::string endpoint;
};

struct HostPlan {
  std::vector<HostSide> sides;                     // empty: everything runs on this machine
  HostSide here;                                   // the side this launcher runs (when sides exist)
  std::map<std::string, std::string> programHost;  // label -> side
  bool namingHere = false;                         // this launcher starts the naming service on here.address
  int namingPort = 2809;
  std::string namingAddress;  // "ADDR:PORT" of naming.host's side, else empty
  bool controlHere = true;    // this launcher connects and activates

  bool spansHosts() const { return !sides.empty(); }
  bool runsHere(const std::string& label) const {
    if (!spansHosts()) return true;
    auto it = programHost.find(label);
    return it != programHost.end() && it->second == here.name;
  }
};

// The label of a program entry "program.<label>"; false for any other key,
// "program.<label>.host" included.
inline bool programLabel(const std::string& key, std::string* label) {
  if (key.compare(0, 8, "program.") != 0) return false;
  std::string rest = key.substr(8);
  if (rest.empty() || rest.find('.') != std::string::npos) return false;
  *label = rest;
  return true;
}

namespace detail {

inline std::string joined(const std::vector<HostSide>& sides) {
  std::string text;
  for (const HostSide& s : sides) text += (text.empty() ? "" : ", ") + s.name;
  return text;
}

inline const HostSide* find(const std::vector<HostSide>& sides, const std::string& name) {
  for (const HostSide& s : sides)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace detail

// Reads the host keys for the side named `hereName` ("" when the launcher
// was given none). Fails, with one line, when the keys do not describe each
// program's side, the naming service and the controlling side consistently,
// or when `hereName` does not fit the file.
inline RTC::Result<HostPlan> readHostPlan(const Skeln::Properties& deployment, const std::string& hereName) {
  using detail::find;
  using detail::joined;
  HostPlan p;
  std::map<std::string, std::string> endpoints;
  for (const auto& e : deployment.entries()) {
    if (e.first.compare(0, 5, "host.") != 0) continue;
    const std::string rest = e.first.substr(5);
    const size_t dot = rest.rfind('.');
    const std::string side = dot == std::string::npos ? "" : rest.substr(0, dot);
    const std::string attribute = dot == std::string::npos ? rest : rest.substr(dot + 1);
    if (side.empty() || side.find('.') != std::string::npos || (attribute != "address" && attribute != "endpoint")) {
      return RTC::Error{e.first + ": expected host.<name>.address or host.<name>.endpoint"};
    }
    const std::string value = Skeln::trim(e.second);
    if (value.empty() || value.find_first_of(" \t") != std::string::npos) {
      return RTC::Error{e.first + ": expected one word, not \"" + e.second + "\""};
    }
    if (attribute == "address")
      p.sides.push_back(HostSide{side, value, ""});
    else
      endpoints[side] = value;
  }
  for (const auto& e : endpoints)
    if (!find(p.sides, e.first)) {
      return RTC::Error{"host." + e.first + ".endpoint: the host " + e.first + " has no host." + e.first + ".address"};
    }
  for (HostSide& s : p.sides) {
    auto it = endpoints.find(s.name);
    s.endpoint = it != endpoints.end() ? it->second : "giop:tcp:" + s.address + ":";
  }

  // Every key that names a side must name a known one.
  // Empty when known, else why not.
  auto unknownSide = [&](const std::string& key, const std::string& side) -> std::string {
    if (find(p.sides, side)) return "";
    return key + ": no host " + side + " (" +
           (p.sides.empty() ? std::string("the deployment has no host.<name>.address") : "hosts: " + joined(p.sides)) +
           ")";
  };
  std::vector<std::string> labels;
  for (const auto& e : deployment.entries()) {
    std::string label;
    if (programLabel(e.first, &label)) labels.push_back(label);
  }
  for (const auto& e : deployment.entries()) {
    if (e.first.compare(0, 8, "program.") != 0) continue;
    const std::string rest = e.first.substr(8);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) continue;
    const std::string label = rest.substr(0, dot);
    if (rest.substr(dot + 1) != "host" || std::find(labels.begin(), labels.end(), label) == labels.end()) {
      return RTC::Error{e.first + ": expected program.<label>.host of a program.<label>"};
    }
    const std::string side = Skeln::trim(e.second);
    if (auto why = unknownSide(e.first, side); !why.empty()) return RTC::Error{why};
    p.programHost[label] = side;
  }
  for (const char* key : {"naming.host", "control.host"}) {
    const std::string side = Skeln::trim(deployment.getProperty(key));
    if (side.empty()) continue;
    if (auto why = unknownSide(key, side); !why.empty()) return RTC::Error{why};
  }

  if (p.sides.empty()) {
    if (!hereName.empty()) {
      return RTC::Error{"the deployment names no hosts (host.<name>.address); run it without a host name"};
    }
    return p;
  }
  if (hereName.empty()) {
    return RTC::Error{"the deployment spans the hosts " + joined(p.sides) +
                      ": name the one this is (rtc-launch FILE HOST)"};
  }
  const HostSide* here = find(p.sides, hereName);
  if (here == nullptr) {
    return RTC::Error{"no host " + hereName + " in the deployment (hosts: " + joined(p.sides) + ")"};
  }
  p.here = *here;
  for (const std::string& label : labels)
    if (p.programHost.count(label) == 0) {
      return RTC::Error{"program." + label + ": no program." + label + ".host names its host (one of " +
                        joined(p.sides) + ")"};
    }

  const std::string control = Skeln::trim(deployment.getProperty("control.host"));
  if (control.empty()) {
    return RTC::Error{"control.host: name the host that connects and activates (one of " + joined(p.sides) + ")"};
  }
  p.controlHere = control == p.here.name;

  const std::string namingSide = Skeln::trim(deployment.getProperty("naming.host"));
  const bool namingGiven = !Skeln::trim(deployment.getProperty("naming.address")).empty();
  if (namingSide.empty() == !namingGiven) {
    return RTC::Error{namingGiven ? "naming.host and naming.address: give one of them"
                                  : "naming.host: name the host that runs the naming service (or give naming.address)"};
  }
  if (!namingSide.empty()) {
    const std::string port = Skeln::trim(deployment.getProperty("naming.port", "2809"));
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
      return RTC::Error{"naming.port: expected a port number (1 to 65535), not \"" + port + "\""};
    }
    p.namingPort = static_cast<int>(value);
    p.namingAddress = find(p.sides, namingSide)->address + ":" + std::to_string(value);
    p.namingHere = namingSide == p.here.name;
  }
  return p;
}

}  // namespace launch
