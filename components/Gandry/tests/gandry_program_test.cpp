/*
 * Starts the built Gandry program as a separate process, waits for the goal in its log, then
 * interrupts it and expects a normal exit with status 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "rtc/testing/Process.h"

TEST(GandryProgram, StartsIsActivatedAndEndsWithStatusZeroOnSigint) {
  // The process id keeps the logs of concurrent runs apart.
  std::string log = "/tmp/gandry-program-" + std::to_string(getpid()) + ".log";
  RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Gandry", "-o", "manager.components.activate:all", "-o",
                           "logger.file_name:" + log, "-o", "logger.log_level:INFO"});
  std::string text;
  // Polls for about 4 s at most (200 waits of 20 ms), reopening the log each time.
  for (int i = 0; i < 200 && text.find("3.400000 7.700000 -1.570000") == std::string::npos; ++i) {
    usleep(20000);
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  EXPECT_NE(text.find("INFO: Gandry0: input goal position"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO: Gandry0: 3.400000 7.700000 -1.570000"), std::string::npos) << text;
  p.signal(SIGINT);
  int status = p.wait(10);
  // The exit status below has meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::remove(log.c_str());
}
