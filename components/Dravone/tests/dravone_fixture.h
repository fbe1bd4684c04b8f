// Shared set-up of the motor driver's component tests: a temporary working
// directory with a "Dravone.conf" and a device file, a fake setserial on
// PATH that records its arguments, the stand-in controller on a stepped
// clock, a log capture and a harness.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dravone.h"
#include "rtc/testing/Harness.h"
#include "support/messages.h"
#include "support/temp_folder.h"
#include "svm_testing.h"

namespace dravone_test {

// The setserial that the driver finds on PATH (set once for the process,
// before any thread starts): it writes its arguments, one per line, to
// argsFile() and exits with status 3.
struct FakeSetserial {
  static const std::string& dir();
  static std::string argsFile();
  // The arguments of the last run; empty when it did not run.
  static std::vector<std::string> lastArgs();
  static void forget();
  // While set, the fake kills itself with SIGKILL.
  static void dieBySignal(bool on);
  // While set, there is no setserial on PATH.
  static void uninstall(bool on);
};

class DravoneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes "Dravone.conf" naming the device file.
  void writeConf(const std::string& text) { support::writeFile(folder.file("Dravone.conf"), text); }
  std::string keyLine(const std::string& path) const { return "conf.default.DeviceFileName: " + path + "\n"; }

  // Creates the component ("Dravone" or "Dravone?key=value&...").
  RTC::DataFlowComponentBase* create(const char* what = "Dravone", bool withOrb = false);
  Dravone* driver() { return dynamic_cast<Dravone*>(c); }
  RTC::testing::Harness& harness() { return *h; }
  // Shuts the component down as the manager does (deactivate, onShutdown,
  // destroy).
  void shutdown() { h.reset(); }

  // Velocity commands sent since the last clearCalls(), as pairs.
  static std::vector<std::pair<int, int>> commands();
  static std::vector<svm_testing::Call> callKinds();
  std::vector<std::string> messages(int level = -1) const { return logs->messages(level); }
  bool logged(const std::string& text) const;

  support::WorkingFolder folder{"dravone-"};
  std::string device;
  std::unique_ptr<RTC::testing::LogCapture> logs;
  std::unique_ptr<RTC::testing::Harness> h;
  RTC::DataFlowComponentBase* c = nullptr;
};

using support::velocity;

}  // namespace dravone_test
