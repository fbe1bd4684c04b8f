/*
 * Runs the built Navigation program as a separate process, waits through its log file until
 * initialisation is done, then interrupts it and checks its output and exit status.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "rtc/testing/Process.h"

TEST(NavigationProgram, InitialisesPrintsItsBannerAndEndsWithStatusZeroOnSigint) {
  // The process id in the name keeps simultaneous test runs from reading each other's log.
  const std::string log = "/tmp/navigation-program-" + std::to_string(getpid()) + ".log";
  RTC::testing::Process p({RTC::testing::buildDir() + "/bin/Navigation", "-o", "manager.components.activate:all",
                           "-o", "logger.file_name:" + log, "-o", "logger.log_level:TRACE"});
  std::string text;
  // Polls for at most 500 x 20 ms, about 10 seconds. max_vel is bound after judge_radius, so once
  // its entry shows, the other one must be there too.
  for (int i = 0; i < 500 && text.find("bindParameter(max_vel (default: 0.4))") == std::string::npos; ++i) {
    usleep(20000);
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  EXPECT_NE(text.find("bindParameter(judge_radius (default: 0.1))"), std::string::npos) << text;
  p.signal(SIGINT);
  std::string out, line;
  while (p.readLine(&line, 10)) out += line + "\n";
  int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "Navigation Component ver.0.1\n Initialised\n\n");
  std::remove(log.c_str());
}
