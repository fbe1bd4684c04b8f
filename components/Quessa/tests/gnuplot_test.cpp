#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "quessa_fixture.h"
#include "support/xvfb_display.h"

namespace {

// Must match the text sent by draw_path() character for character.
constexpr const char* kPlotCommands = "set xrange [-8:8]\nset yrange [-6:6]\nplot 'path' w l, 'path2' w l\n";

// Polls until `done` holds; gives up after a generous while (nothing here
// asserts how long anything takes).
template <class F>
bool eventually(F done) {
  // 3000 rounds of 10 ms, about 30 s at the most.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The state letter follows the program name, as in "12 (name) Z 1". The name may itself contain
// parentheses, hence the search for the last one. '?' means that the process has no entry any
// more.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

class GnuplotTest : public QuessaTest {
 protected:
  void planOnce() {
    poses->write(pose(0, 0));
    goals->write(pose(1, 1, 1.0));
    step();
  }
  // Counts only errors of the plot, so that others do not disturb the tests that expect none.
  int planErrors() {
    int n = 0;
    for (const std::string& m : log.messages(RTC::Logger::ERROR))
      if (m.rfind("plot: ", 0) == 0) ++n;
    return n;
  }
  // The environment belongs to the process and would otherwise carry over into the next test.
  void TearDown() override {
    unsetenv("FAKE_GNUPLOT_MODE");
    unsetenv("FAKE_GNUPLOT_LOG");
    unsetenv("FAKE_GNUPLOT_FDS");
    QuessaTest::TearDown();
  }
};

TEST_F(GnuplotTest, WithoutGnuplotTheRouteAndTheDataFilesAreStillWritten) {
  activateWith(kThreeNodeMap);
  planOnce();
  planOnce();
  EXPECT_EQ(routes->drain().size(), 2u);
  // write_path() puts out each link once from either end, so 2 links give 4 segments.
  EXPECT_EQ(countSegments(readFile("path")), 4);
  EXPECT_EQ(countSegments(readFile("path2")), 4);
  // One message for two plans: the failed start is neither repeated nor reported again.
  EXPECT_EQ(
      log.messages(RTC::Logger::ERROR),
      std::vector<std::string>{"plot: cannot start /nonexistent/gnuplot: No such file or directory; plots are off"});
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Failed);
}

TEST_F(GnuplotTest, GnuplotGetsTheCommandsAndNoneOfOurOtherDescriptors) {
  setenv("FAKE_GNUPLOT_MODE", "record", 1);
  setenv("FAKE_GNUPLOT_LOG", (dir.path() + "/commands").c_str(), 1);
  setenv("FAKE_GNUPLOT_FDS", (dir.path() + "/fds").c_str(), 1);
  GnuplotPipe::process().resetForTesting(FAKE_GNUPLOT);
  // A descriptor of ours without close-on-exec must not reach gnuplot either.
  int inheritable = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are expected in the child anyway, so a lower one would prove nothing.
  ASSERT_GE(inheritable, 3);
  activateWith(kThreeNodeMap);
  planOnce();
  planOnce();
  close(inheritable);
  EXPECT_EQ(routes->drain().size(), 2u);
  EXPECT_EQ(planErrors(), 0);
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Running);
  // Ends gnuplot's input and waits for it, so the record is complete.
  GnuplotPipe::process().resetForTesting("/nonexistent/gnuplot");
  // The terminal is set once and the plot sent twice, which shows that the second plan used the
  // same gnuplot.
  EXPECT_EQ(readFile("commands"), std::string("set term x11\n") + kPlotCommands + kPlotCommands);
  std::istringstream fds(readFile("fds"));
  std::vector<int> open;
  for (int fd; fds >> fd;) open.push_back(fd);
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<int>{0, 1, 2}));
}

TEST_F(GnuplotTest, AGnuplotThatHasEndedNeitherKillsNorHoldsUpThePlanner) {
  setenv("FAKE_GNUPLOT_MODE", "exit", 1);
  GnuplotPipe::process().resetForTesting(FAKE_GNUPLOT);
  // Started by hand so that the program can end before the first plan; draw_path() then finds the
  // pipe already started.
  const auto started = GnuplotPipe::process().start();
  ASSERT_TRUE(started) << started.error();
  pid_t pid = GnuplotPipe::process().pid();
  // Ended and not yet reaped: its input pipe has no reader any more.
  ASSERT_TRUE(eventually([&] { return processState(pid) == 'Z'; }));

  activateWith(kThreeNodeMap);
  planOnce();  // the write meets a closed pipe: EPIPE, not SIGPIPE
  planOnce();
  EXPECT_EQ(routes->drain().size(), 2u);
  EXPECT_EQ(countSegments(readFile("path2")), 4);
  // The first plan reports the end, the second stays silent.
  EXPECT_EQ(log.messages(RTC::Logger::ERROR), std::vector<std::string>{"plot: gnuplot has ended; plots are off"});
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Failed);
  struct sigaction current;
  // With a null new action this only reads the current one.
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  // An ended process keeps its entry under /proc until its parent has waited for it, so '?' shows
  // that this was done.
  EXPECT_TRUE(eventually([&] { return processState(pid) == '?'; })) << "reaped";
}

TEST_F(GnuplotTest, AGnuplotThatDoesNotReadNeverHoldsUpTheRoute) {
  setenv("FAKE_GNUPLOT_MODE", "stall", 1);
  GnuplotPipe::process().resetForTesting(FAKE_GNUPLOT);
  const auto started = GnuplotPipe::process().start();
  ASSERT_TRUE(started) << started.error();
  // Fill the pipe; a command that does not fit is dropped whole.
  const std::string chunk(1024, '#');
  std::string error;
  // Stops at the first refused chunk. The 4096 rounds offer 4 MiB, far more than the 64 KiB a
  // Linux pipe holds by default.
  for (int i = 0; i < 4096 && error.empty(); ++i) error = GnuplotPipe::process().send(chunk).error();
  EXPECT_EQ(error, "gnuplot is not reading its input; plot skipped");
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Running);

  activateWith(kThreeNodeMap);
  planOnce();
  EXPECT_EQ(routes->drain().size(), 1u);
  EXPECT_TRUE(logged("plot: gnuplot is not reading its input; plot skipped"));
  // Still in use: a later plot may get through.
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Running);
}

TEST_F(GnuplotTest, DataFilesThatCannotBeReplacedAreReportedAndTheRouteIsStillSent) {
  // A file cannot be renamed over a folder, so the temporary is written in full and the failure
  // comes only at the last step of replace_file().
  mkdir("path", 0755);  // a folder where the data file belongs
  activateWith(kThreeNodeMap);
  planOnce();
  EXPECT_EQ(routes->drain().size(), 1u);
  EXPECT_TRUE(logged("plot: cannot replace path: Is a directory"));
  // The second file is written although the first failed.
  EXPECT_EQ(countSegments(readFile("path2")), 4);
  // No temporaries are left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++entries;
  }
  // A leftover temporary, named like path with a suffix, would make it 4.
  EXPECT_EQ(entries, 3);  // route_map, path (the folder), path2
}

// The real gnuplot on a virtual display: it accepts the x11 terminal and
// the plot, and it keeps running.
TEST_F(GnuplotTest, RealGnuplotPlotsOnAVirtualDisplay) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access(GnuplotPipe::kDefaultProgram, X_OK) != 0)
    GTEST_SKIP() << "Xvfb or gnuplot is not installed";
  support::XvfbDisplay xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.status();
  const std::string name = xvfb.name();
  const char* previous = std::getenv("DISPLAY");
  // Copied, since the setenv below may invalidate the pointer from getenv.
  std::string saved = previous ? previous : "";
  // Set before the plan starts gnuplot, which inherits the environment at that moment.
  setenv("DISPLAY", name.c_str(), 1);
  GnuplotPipe::process().resetForTesting(GnuplotPipe::kDefaultProgram);

  activateWith(kThreeNodeMap);
  planOnce();
  EXPECT_EQ(routes->drain().size(), 1u);
  EXPECT_EQ(planErrors(), 0);
  // gnuplot handles its input in order, so these commands run after the plot and report the
  // terminal in use at that point.
  const auto sent = GnuplotPipe::process().send("set print 'terminal'\nprint GPVAL_TERM\nunset print\n");
  ASSERT_TRUE(sent) << sent.error();
  // The file appears whenever gnuplot gets to it, so its content is polled.
  EXPECT_TRUE(eventually([&] { return readFile("terminal") == "x11\n"; })) << readFile("terminal");
  EXPECT_EQ(GnuplotPipe::process().state(), GnuplotPipe::State::Running);
  // Ends gnuplot while its display still exists; xvfb is destroyed only when the test returns.
  GnuplotPipe::process().resetForTesting("/nonexistent/gnuplot");
  if (previous) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
