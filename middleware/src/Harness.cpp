/*
 * Runs components in-process for tests and records what they log. Harness builds a manager with
 * stepped contexts, so cycles run when a test calls step; the lifecycle calls go through the
 * component's own context. Misuse, such as an unknown port, ends the process with a message
 * instead of returning an error. LogCapture hooks the logger for as long as it lives.
 */
#include "rtc/testing/Harness.h"
#include "rtc/testing/Process.h"

#include <cstdio>
#include <cstdlib>

namespace RTC {
namespace testing {

namespace {
Skeln::Properties steppedConfig(const Skeln::Properties& extra) {
  Skeln::Properties config;
  config.setProperty("exec_cxt.type", "stepped");
  config.merge(extra);
  return config;
}
}  // namespace

Harness::Harness(const Skeln::Properties& extra) : manager_(std::make_unique<Manager>(steppedConfig(extra))) {
  manager_->startContexts();
}

Harness::~Harness() { manager_->shutdownComponents(); }

DataFlowComponentBase* Harness::create(ModuleInitProc init, const char* creation) {
  std::string id = creation;
  // "Comp?a=1" gives the factory name "Comp"; without a '?' the whole string is the name. The
  // module entry runs only while that factory is unknown, so creating a second instance does not
  // register it again.
  id = id.substr(0, id.find('?'));
  if (!manager_->hasFactory(id)) init(manager_.get());
  return manager_->createComponent(creation);
}

SteppedExecutionContext& Harness::context(DataFlowComponentBase* c) {
  // The cast also gives null when the component has no context at all.
  auto* ec = dynamic_cast<SteppedExecutionContext*>(manager_->contextOf(c));
  if (ec == nullptr) {
    std::fprintf(stderr, "Harness: %s has no stepped context\n", c->getInstanceName().c_str());
    std::abort();
  }
  return *ec;
}

ReturnCode_t Harness::activate(DataFlowComponentBase* c) { return context(c).activateComponent(c); }
ReturnCode_t Harness::deactivate(DataFlowComponentBase* c) { return context(c).deactivateComponent(c); }
ReturnCode_t Harness::reset(DataFlowComponentBase* c) { return context(c).resetComponent(c); }
void Harness::step(DataFlowComponentBase* c, int cycles) { context(c).step(cycles); }

void Harness::fail(const char* what, const std::string& port, const std::string& error) {
  // An empty error stands for a failed port lookup; a refused connection brings its own text.
  std::fprintf(stderr, "Harness::%s(%s): %s\n", what, port.c_str(), error.empty() ? "no such port" : error.c_str());
  std::abort();
}

namespace {
// The capture that owns the logger's hook, so that replacing one capture
// by another never leaves the logger without one.
LogCapture* currentCapture = nullptr;
}  // namespace

LogCapture::LogCapture(int threshold) : previous_(Logger::threshold()) {
  currentCapture = this;
  Logger::setThreshold(threshold);
  Logger::setCapture([this](int level, const std::string& name, const std::string& message) {
    // Components may log from other threads while the test reads the lines.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Line{level, name, message});
  });
}

LogCapture::~LogCapture() {
  // A newer capture has taken over the hook and threshold; restoring them here would cut it off.
  if (currentCapture != this) return;
  currentCapture = nullptr;
  Logger::setCapture(nullptr);
  Logger::setThreshold(previous_);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::messages(int level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // The default level of -1 selects messages of every level.
  for (const Line& l : lines_)
    if (level < 0 || l.level == level) out.push_back(l.message);
  return out;
}

std::string buildDir() {
  const char* d = std::getenv("RTC_BUILD_DIR");
  // Falls back to the current directory when the variable is unset.
  return d ? d : ".";
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace testing
}  // namespace RTC
