// Each component program started as a user starts it: it comes up
// activated, shows that it runs, and ends with status 0 on SIGINT; and
// each one whose component cannot be created says why in one line and
// ends with status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "rtc/testing/Process.h"
#include "support/temp_folder.h"

namespace {

struct ProgramCase {
  const char* program;
  // Lines the program prints, waited for in this order.
  std::vector<std::string> printed;
  // With a log level: texts its log file must hold at that level.
  const char* logLevel;
  std::vector<std::string> logged;
  // When given: all the program prints, read once it has ended.
  const char* wholeOutput;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.program; }

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// Waits until the file holds every text; its contents then.
std::string waitForLog(const std::string& path, const std::vector<std::string>& texts) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = support::readFile(path);
    bool all = true;
    for (const std::string& t : texts) all = all && text.find(t) != std::string::npos;
    if (all) break;
    usleep(20000);
  }
  return text;
}

TEST_P(ProgramTest, StartsActivatedAndEndsWithStatusZeroOnSigint) {
  const ProgramCase& c = GetParam();
  support::TempFolder folder("program-test-");
  const std::string log = folder.file("log");
  std::vector<std::string> argv = {RTC::testing::buildDir() + "/bin/" + c.program, "-o",
                                   "manager.components.activate:all"};
  if (c.logLevel != nullptr) {
    argv.insert(argv.end(), {"-o", "logger.file_name:" + log, "-o", std::string("logger.log_level:") + c.logLevel});
  }
  RTC::testing::Process p(argv);
  for (const std::string& line : c.printed) ASSERT_TRUE(p.waitFor(line, 20)) << line;
  if (!c.logged.empty()) {
    const std::string text = waitForLog(log, c.logged);
    for (const std::string& t : c.logged) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  }
  p.signal(SIGINT);
  std::string out, line;
  while (p.readLine(&line, 10)) out += line + "\n";
  int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (c.wholeOutput != nullptr) {
    EXPECT_EQ(out, c.wholeOutput);
  }
}

const ProgramCase kPrograms[] = {
    {"Fennor", {"Fennor Component ver.0.1"}, nullptr, {}, nullptr},
    {"Ismor", {"Ismor Component ver.0.1"}, nullptr, {}, nullptr},
    {"Kestrune", {"Kestrune Component ver.0.1"}, nullptr, {}, nullptr},
    // The monitor keeps the avoider's banner.
    {"Sorvik", {"Kestrune Component ver.0.1"}, nullptr, {}, nullptr},
    {"Wendral", {"vx = 0.000000", "vy = 0.000000", "va = 0.000000"}, nullptr, {}, nullptr},
    {"Gandry",
     {},
     "INFO",
     {"INFO: Gandry0: input goal position", "INFO: Gandry0: 3.400000 7.700000 -1.570000"},
     nullptr},
    {"Navigation",
     {},
     "TRACE",
     {"bindParameter(max_vel (default: 0.4))", "bindParameter(judge_radius (default: 0.1))"},
     "Navigation Component ver.0.1\n Initialised\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.program; });

class ProgramCreationTest : public ::testing::TestWithParam<const char*> {};

// Activation is asked for too: the program must not run on without its
// component.
TEST_P(ProgramCreationTest, AComponentThatCannotBeCreatedIsOneLineAndStatusOne) {
  const std::string program = GetParam();
  std::string out;
  const int status = RTC::testing::runProgram(
      {RTC::testing::buildDir() + "/bin/" + program, "-o", "component." + program + "0.config_file:/nonexistent/x.conf",
       "-o", "manager.components.activate:all"},
      &out, 20);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out, program + ": cannot create " + program + "0: cannot read /nonexistent/x.conf\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCreationTest,
                         ::testing::Values("Brastel", "Corbelin", "Dravone", "Fennor", "Gandry", "Hollvin", "Ismor",
                                           "Kestrune", "Navigation", "Odometry", "Olvaster", "Pellandor", "Quessa",
                                           "Sorvik", "Tiberne", "Trevalk", "Wendral"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
