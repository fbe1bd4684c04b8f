/*
 * Runs the built program as a child process, waits for its banner, sends SIGINT, reads the
 * remaining output and requires a normal exit with status 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "rtc/testing/Process.h"

TEST(KestruneProgram, StartsActivatedAndEndsWithStatusZeroOnSigint) {
  RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Kestrune", "-o", "manager.components.activate:all"});
  ASSERT_TRUE(p.waitFor("Kestrune Component ver.0.1", 20));
  p.signal(SIGINT);
  std::string line;
  while (p.readLine(&line, 10)) {
  }
  int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
