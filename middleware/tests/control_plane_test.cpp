// The control tool against real processes: what it reports is what the
// components do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "rtc/testing/Process.h"

using RTC::testing::NamingService;
using RTC::testing::Process;
using RTC::testing::runProgram;

namespace {

std::string bin(const std::string& name) { return RTC::testing::buildDir() + "/bin/" + name; }

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A peer program registered with `address`, started with extra -o options.
std::unique_ptr<Process> startPeer(const std::string& address, const std::string& component,
                                   const std::string& managerName, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {bin("rtc-test-peer"), "-o", "corba.nameservers:" + address, "-o",
                                   "manager.components.precreate:" + component, "-o", "manager.name:" + managerName};
  for (const auto& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  auto p = std::make_unique<Process>(argv);
  EXPECT_TRUE(p->waitFor("ready"));
  return p;
}

int ctl(const std::string& address, std::vector<std::string> args, std::string* out = nullptr) {
  std::vector<std::string> argv = {bin("rtc-ctl"), "-n", address};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string ignored;
  return runProgram(argv, out ? out : &ignored);
}

// Runs rtc-ctl until its output contains `text` (or about `seconds` pass).
bool ctlShows(const std::string& address, const std::vector<std::string>& args, const std::string& text,
              double seconds, std::string* out) {
  for (int i = 0; i < seconds * 10; ++i) {
    ctl(address, args, out);
    if (out->find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST(ControlPlane, AValueThatDoesNotConvertIsRefusedAndTheOldOneKept) {
  NamingService naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0"}), 0);
  std::string out;
  EXPECT_EQ(ctl(naming.address(), {"set", "Writer0", "payload", "abc"}, &out), 1);
  EXPECT_EQ(out, "rtc-ctl: Writer0: payload: \"abc\" does not convert; payload keeps 1\n");
  ASSERT_EQ(ctl(naming.address(), {"config", "Writer0"}, &out), 0) << out;
  EXPECT_EQ(out, "active set: default\nset default (active, values in effect):\n  payload: 1\n  stall_ms: 0\n");

  EXPECT_EQ(ctl(naming.address(), {"set", "Writer0", "payload", "3"}, &out), 0) << out;
  EXPECT_TRUE(ctlShows(naming.address(), {"config", "Writer0"}, "  payload: 3\n", 10, &out)) << out;
  EXPECT_EQ(ctl(naming.address(), {"select", "Writer0", "fast"}, &out), 1);
  EXPECT_EQ(out, "rtc-ctl: Writer0: no configuration set fast\n");
}

TEST(ControlPlane, BadSettingsAndCommandLinesGiveOneLineAndNonZeroStatus) {
  NamingService naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager", {"port.remote.queue_length:abc"});
  auto reader = startPeer(naming.address(), "Reader", "ReaderManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0", "Reader0"}), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"connect", "Writer0.out", "Reader0.in"},
       1,
       "rtc-ctl: port.remote.queue_length \"abc\" is not a whole number from 1 to 1000000\n"},
      {{"set", "Writer0"}, 2, "rtc-ctl: set needs 3 arguments; rtc-ctl --help lists the commands\n"},
      {{"wait", "soon", "Writer0"}, 2, "rtc-ctl: \"soon\" is not a number of seconds\n"},
      {{"frobnicate"}, 2, "rtc-ctl: unknown command frobnicate; rtc-ctl --help lists the commands\n"},
      {{"config", "Ghost0"}, 1, "rtc-ctl: no component Ghost0 is registered\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ctl(naming.address(), c.args, &out), c.status) << c.args[0];
    EXPECT_EQ(out, c.line);
  }
  std::string out;
  EXPECT_EQ(runProgram({bin("rtc-ctl"), "-n", "127.0.0.1:1", "list"}, &out), 1);
  EXPECT_EQ(lines(out), 1) << out;
  // The process that refused the connection is still there and answers.
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_NE(out.find("Writer0 INACTIVE"), std::string::npos) << out;
}

TEST(ControlPlane, ARequestBehindABusyCycleIsWithdrawnAndNeverCarriedOut) {
  NamingService naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0"}), 0);
  std::string out;
  ASSERT_EQ(ctl(naming.address(), {"activate", "Writer0"}, &out), 0) << out;
  ASSERT_EQ(ctl(naming.address(), {"set", "Writer0", "stall_ms", "12000"}, &out), 0) << out;
  ASSERT_TRUE(writer->waitFor("stall begins", 10));

  // The context's request timeout (10 s) passes while onExecute is busy.
  EXPECT_EQ(ctl(naming.address(), {"deactivate", "Writer0"}, &out), 1);
  EXPECT_NE(out.find("rtc-ctl: deactivate Writer0: not started within 10 s"), std::string::npos) << out;
  EXPECT_NE(out.find("withdrawn, it will not be carried out (state ACTIVE)"), std::string::npos) << out;
  EXPECT_EQ(lines(out), 1) << out;

  // Once the busy cycle ends, cycles go on and the component stays active.
  ASSERT_EQ(ctl(naming.address(), {"set", "Writer0", "stall_ms", "0"}, &out), 0) << out;
  ASSERT_TRUE(writer->waitFor("cycle", 20));
  ASSERT_TRUE(writer->waitFor("cycle", 10));
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_EQ(out, "Writer0 ACTIVE\n");
  ASSERT_EQ(ctl(naming.address(), {"deactivate", "Writer0"}, &out), 0) << out;
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_EQ(out, "Writer0 INACTIVE\n");
}
