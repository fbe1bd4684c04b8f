/*
 * Starts the built program with activation requested, waits for a zero command on its output, then
 * sends SIGINT and requires a normal exit with status 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "rtc/testing/Process.h"

TEST(WendralProgram, RunsActivatedWritesCommandsAndEndsWithStatusZeroOnSigint) {
  RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Wendral", "-o", "manager.components.activate:all"});
  std::string line;
  ASSERT_TRUE(p.waitFor("vx = 0.000000", 20, &line));
  EXPECT_TRUE(p.waitFor("vy = 0.000000", 5));
  EXPECT_TRUE(p.waitFor("va = 0.000000", 5));
  p.signal(SIGINT);
  while (p.readLine(&line, 10)) {
  }
  int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
