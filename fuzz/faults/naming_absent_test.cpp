// The naming service absent at start: a program told to register with a
// naming service that is not there says so in one clear line and runs its
// components unregistered; an embedded deployment (modules connected in one
// manager) runs as it would without any naming service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rtc/testing/Process.h"

using RTC::testing::Process;

namespace {

// Nothing listens on port 1 of the loopback interface.
const char kAbsent[] = "corba.nameservers:127.0.0.1:1";
const char kMessage[] = "naming service at 127.0.0.1:1 cannot be reached; components run unregistered";

std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stops the program as an operator does and expects an orderly exit.
void stopCleanly(Process& p) {
  p.signal(SIGTERM);
  const int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class NamingAbsent : public ::testing::Test {
 protected:
  std::string errPath() const {
    return ::testing::TempDir() + "/naming_absent_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           ".err";
  }
};

}  // namespace

TEST_F(NamingAbsent, AProgramSaysSoOnceAndItsComponentsRunAndExchangeSamples) {
  Process p({build("bin/rtc-test-peer"), "-o", kAbsent, "-o", "manager.components.precreate:Writer,Reader", "-o",
             "manager.connections:Writer0.out>Reader0.in", "-o", "manager.components.activate:all"},
            errPath());
  ASSERT_TRUE(p.waitFor("ready"));
  EXPECT_TRUE(p.waitFor("got 10"));  // samples flow between its components
  stopCleanly(p);
  const std::string err = readFile(errPath());
  EXPECT_NE(err.find(kMessage), std::string::npos) << err;
  EXPECT_EQ(err.find(kMessage), err.rfind(kMessage)) << "said more than once:\n" << err;
}

TEST_F(NamingAbsent, AComponentProgramActivatesItsComponent) {
  Process p(
      {build("bin/Gandry"), "-o", kAbsent, "-o", "manager.components.activate:all", "-o", "logger.log_level:INFO"},
      errPath());
  std::string err;
  for (int i = 0; i < 100 && err.find("input goal position") == std::string::npos; ++i) {
    ::usleep(50000);
    err = readFile(errPath());
  }
  EXPECT_NE(err.find("input goal position"), std::string::npos) << err;
  stopCleanly(p);
  EXPECT_NE(readFile(errPath()).find(kMessage), std::string::npos);
}

TEST_F(NamingAbsent, AnEmbeddedDeploymentIsUnaffected) {
  Process p({build("bin/rtc-manager"), "-o", kAbsent, "-o",
             "manager.modules.load_path:" + build("modules") + "," + build("test-modules"), "-o",
             "manager.modules.preload:Gandry,PoseSink", "-o", "manager.components.precreate:PoseSink,Gandry", "-o",
             "manager.connections:Gandry0.position>PoseSink0.in", "-o", "manager.components.activate:all"},
            errPath());
  EXPECT_TRUE(p.waitFor("pose 3.400000 7.700000 -1.570000"));
  stopCleanly(p);
}
