// A component declared once, in one table: the head of its profile, its
// ports and its configuration parameters. The factory's profile, the port
// registration and the parameter bindings all come from that table, so no
// port name, parameter name or default is written twice.
//
//   const RTC::Declaration<Avoider>& Avoider::declaration() {
//     static const RTC::Declaration<Avoider> d{
//         {{"implementation_id", "Avoider"}, {"type_name", "Avoider"}, ...},
//         {RTC::port<&Avoider::m_in_velIn>("velocity command to filter"), ...},
//         {RTC::param<&Avoider::body_radius>("body_radius", "0.2", "robot radius [m]"), ...}};
//     return d;
//   }
//
// A port's name and data type stand where the port is built (its member
// declaration); its direction follows from its class. See
// middleware/DECLARING.md.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rtc/CorbaPort.h"
#include "rtc/DataFlowComponentBase.h"
#include "rtc/Properties.h"

namespace RTC {

// One profile entry, key and value taken literally.
struct ProfileEntry {
  const char* key;
  const char* value;
};

namespace detail {
template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Type = V;
};
}  // namespace detail

enum class PortDirection { In, Out, Service };

// One port of component C, registered under the name it was built with.
template <class C>
struct PortDeclaration {
  PortDirection direction;
  const char* doc;
  // The name the port was built with.
  const std::string& (*name)(const C& component);
  bool (*add)(C& component);
};

// One configuration parameter of component C, bound to a member.
template <class C>
struct ParameterDeclaration {
  const char* name;
  const char* defaultText;
  const char* doc;
  bool (*bind)(C& component, const char* name, const char* defaultText);
  // The profile entry where it differs from the binding: another key or
  // another default (the profile's value then wins once the default set
  // is applied), and the widget entry where the profile has one.
  const char* listedName = nullptr;
  const char* listedDefault = nullptr;
  const char* widget = nullptr;

  ParameterDeclaration listedAs(const char* key) const {
    ParameterDeclaration d = *this;
    d.listedName = key;
    return d;
  }
  ParameterDeclaration listedWithDefault(const char* value) const {
    ParameterDeclaration d = *this;
    d.listedDefault = value;
    return d;
  }
  ParameterDeclaration withWidget(const char* kind) const {
    ParameterDeclaration d = *this;
    d.widget = kind;
    return d;
  }
};

namespace detail {
template <auto Member>
const std::string& portName(const typename MemberOf<decltype(Member)>::Class& c) {
  return (c.*Member).name();
}
template <auto Member>
bool addPort(typename MemberOf<decltype(Member)>::Class& c) {
  auto& p = c.*Member;
  using P = std::remove_reference_t<decltype(p)>;
  if constexpr (std::is_base_of_v<InPortBase, P>) {
    return c.registerInPort(p.name().c_str(), p);
  } else if constexpr (std::is_base_of_v<OutPortBase, P>) {
    return c.registerOutPort(p.name().c_str(), p);
  } else {
    static_assert(std::is_base_of_v<CorbaPort, P>, "a port member is an in-, out- or service port");
    return c.registerPort(p);
  }
}
template <auto Member>
bool bindMember(typename MemberOf<decltype(Member)>::Class& c, const char* name, const char* defaultText) {
  return c.bindParameter(name, c.*Member, defaultText);
}
}  // namespace detail

// A port member: `RTC::port<&Component::m_someIn>("what it carries")`.
template <auto Member>
PortDeclaration<typename detail::MemberOf<decltype(Member)>::Class> port(const char* doc) {
  using P = typename detail::MemberOf<decltype(Member)>::Type;
  constexpr PortDirection direction = std::is_base_of_v<InPortBase, P>    ? PortDirection::In
                                      : std::is_base_of_v<OutPortBase, P> ? PortDirection::Out
                                                                          : PortDirection::Service;
  return {direction, doc, &detail::portName<Member>, &detail::addPort<Member>};
}

// A parameter member:
// `RTC::param<&Component::gain>("gain", "0.5", "what it sets")`.
template <auto Member>
ParameterDeclaration<typename detail::MemberOf<decltype(Member)>::Class> param(const char* name,
                                                                               const char* defaultText,
                                                                               const char* doc) {
  return {name, defaultText, doc, &detail::bindMember<Member>};
}

template <class C>
class Declaration {
 public:
  Declaration(std::vector<ProfileEntry> head, std::vector<PortDeclaration<C>> ports,
              std::vector<ParameterDeclaration<C>> parameters)
      : head_(std::move(head)), ports_(std::move(ports)), parameters_(std::move(parameters)) {}

  // The profile in order: the head, one "conf.default.<name>" entry per
  // parameter, then the "conf.__widget__.<name>" entries.
  std::vector<std::pair<std::string, std::string>> profileEntries() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const ProfileEntry& e : head_) out.emplace_back(e.key, e.value);
    for (const auto& p : parameters_)
      out.emplace_back(std::string("conf.default.") + listedName(p),
                       p.listedDefault != nullptr ? p.listedDefault : p.defaultText);
    for (const auto& p : parameters_)
      if (p.widget != nullptr) out.emplace_back(std::string("conf.__widget__.") + listedName(p), p.widget);
    return out;
  }
  Skeln::Properties profile() const {
    Skeln::Properties out;
    for (const auto& e : profileEntries()) out.setProperty(e.first, e.second);
    return out;
  }

  // Registers every port in table order; false when one was refused.
  bool registerPorts(C& component) const {
    bool all = true;
    for (const auto& p : ports_) all = p.add(component) && all;
    return all;
  }
  // Binds every parameter in table order; false when one was refused.
  bool bindParameters(C& component) const {
    bool all = true;
    for (const auto& p : parameters_) all = p.bind(component, p.name, p.defaultText) && all;
    return all;
  }

  const std::vector<PortDeclaration<C>>& ports() const { return ports_; }
  const std::vector<ParameterDeclaration<C>>& parameters() const { return parameters_; }

 private:
  static const char* listedName(const ParameterDeclaration<C>& p) {
    return p.listedName != nullptr ? p.listedName : p.name;
  }
  std::vector<ProfileEntry> head_;
  std::vector<PortDeclaration<C>> ports_;
  std::vector<ParameterDeclaration<C>> parameters_;
};

}  // namespace RTC
