// The manager program: modules loaded by name, components connected
// in-process from its configuration, orderly stop on a signal, and a bad
// command line that init reports without ending the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "rtc/Manager.h"
#include "rtc/testing/Process.h"

using RTC::testing::Process;

namespace {
// Turns a path relative to the build directory into a full one, so the tests don't depend on the
// working directory.
std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }
}  // namespace

TEST(ManagerProgram, LoadsModulesConnectsThemAndStopsOnSigterm) {
  Process p({build("bin/rtc-manager"), "-o",
             "manager.modules.load_path:" + build("modules") + "," + build("test-modules"), "-o",
             "manager.modules.preload:Gandry,PoseSink", "-o", "manager.components.precreate:PoseSink,Gandry", "-o",
             "manager.connections:Gandry0.position>PoseSink0.in", "-o", "manager.components.activate:all"});
  // The line can only appear once the modules are loaded, so waiting for it also keeps the signal
  // from arriving during start-up.
  EXPECT_TRUE(p.waitFor("pose 3.400000 7.700000 -1.570000"));
  p.signal(SIGTERM);
  int status = p.wait(10);
  // wait gives a raw wait status, not an exit code; it must be known to be a normal exit before
  // WEXITSTATUS means anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ManagerProgram, AnUnknownModuleOrBadConnectionFailsClearly) {
  std::string out;
  int rc = RTC::testing::runProgram({build("bin/rtc-manager"), "-o", "manager.modules.load_path:" + build("modules"),
                                     "-o", "manager.modules.preload:NoSuchModule"},
                                    &out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("loadModule NoSuchModule: not found"), std::string::npos) << out;
  // A name that holds a path is refused as a name, with a message of its own, and not searched for
  // and reported as not found.
  rc = RTC::testing::runProgram({build("bin/rtc-manager"), "-o", "manager.modules.preload:../evil"}, &out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("not a module name"), std::string::npos) << out;
  rc = RTC::testing::runProgram({build("bin/rtc-manager"), "-x"}, &out);
  // A bad command line exits with 2, a failed start with 1, so a calling script can tell them
  // apart.
  EXPECT_EQ(rc, 2);
}

// With no load path configured, the modules beside the executable are
// found (here the build tree's), whatever the working folder.
TEST(ManagerProgram, WithNoLoadPathItFindsTheModulesFromItsOwnExecutable) {
  std::string out;
  int rc =
      RTC::testing::runProgram({build("bin/rtc-manager"), "-o", "manager.modules.preload:Gandry,NoSuchModule"}, &out);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.find("loadModule Gandry"), std::string::npos) << out;
  EXPECT_NE(out.find("loadModule NoSuchModule: not found in /"), std::string::npos) << out;
  EXPECT_NE(out.find("/bin/../modules"), std::string::npos) << out;
}

TEST(ManagerInit, ABadCommandLineGivesNullAndTheProcessGoesOn) {
  const std::vector<std::vector<std::string>> cases = {
      {"prog", "-x"},
      {"prog", "-o", "no colon"},
      {"prog", "-f", "/nonexistent/manager.conf"},
      {"prog", "-o"},                                     // a value is missing
      {"prog", "-o", "corba.endpoint:no such endpoint"},  // the ORB cannot start
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    EXPECT_EQ(RTC::Manager::init(static_cast<int>(args.size()), argv.data()), nullptr) << c.back();
    EXPECT_EQ(RTC::Manager::instance(), nullptr);
  }
}
