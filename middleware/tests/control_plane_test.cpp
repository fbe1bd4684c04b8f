// The control tool against real processes: what it reports is what the
// components do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "rtc/testing/Process.h"
#include "support/temp_folder.h"

using RTC::testing::NamingService;
using RTC::testing::Process;
using RTC::testing::runProgram;

namespace {

std::string bin(const std::string& name) { return RTC::testing::buildDir() + "/bin/" + name; }

// Counts line ends, so text without a final newline counts one less. The tests use it to require
// that a failure is told in a single line.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A peer program registered with `address`, started with extra -o options.
std::unique_ptr<Process> startPeer(const std::string& address, const std::string& component,
                                   const std::string& managerName, const std::vector<std::string>& options = {}) {
  // Each peer is a process of its own with a named manager and one component made at start. The
  // tests then address the component by its instance name, such as Writer0, and the manager by
  // managerName.
  std::vector<std::string> argv = {bin("rtc-test-peer"),
                                   "-o",
                                   "corba.nameservers:" + address,
                                   "-o",
                                   "manager.components.precreate:" + component,
                                   "-o",
                                   "manager.name:" + managerName};
  // Each extra option needs its own -o in front; they come after the standard ones.
  for (const auto& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  auto p = std::make_unique<Process>(argv);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function that returns a
  // pointer does not allow. After a failed wait the process is still handed back, and the test
  // goes on with the failure recorded.
  EXPECT_TRUE(p->waitFor("ready"));
  return p;
}

// Runs the tool to its end and returns its exit status. The tests expect 0 for success, 1 for a
// request that failed and 2 for a command line that was not understood. Without `out` the output
// is dropped, so a caller that checks the text must pass one.
int ctl(const std::string& address, std::vector<std::string> args, std::string* out = nullptr) {
  std::vector<std::string> argv = {bin("rtc-ctl"), "-n", address};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string ignored;
  return runProgram(argv, out ? out : &ignored);
}

// Runs rtc-ctl until its output contains `text` (or about `seconds` pass).
bool ctlShows(const std::string& address, const std::vector<std::string>& args, const std::string& text, double seconds,
              std::string* out) {
  // One try per tenth of a second: 10 seconds give 100 tries. The time each run of the tool takes
  // comes on top, so the real limit is longer. `out` must not be null; after a failure it holds
  // the last output, which the callers print.
  for (int i = 0; i < seconds * 10; ++i) {
    ctl(address, args, out);
    if (out->find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// True when something listens on the loopback port. It makes a bare TCP connection and sends
// nothing, so it shows that the server accepts, not that it answers requests.
bool portAccepts(int port) {
  // Close-on-exec keeps this descriptor out of the processes that the tests start.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// omniNames on one loopback port that a test can kill and start again,
// each time with an empty data folder: a restart that lost every name.
class RestartableNaming {
 public:
  // The port is picked once and used by every later start, so the address that the peers were
  // given at their start stays good after a restart.
  RestartableNaming() : port_(RTC::freeLoopbackPort()) { start(); }
  ~RestartableNaming() { kill(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Tries up to 50 times, as the port may not be free right after a kill. Returns as soon as the
  // port accepts, and otherwise records a fatal failure. It returns void because FAIL() needs
  // that, which is also why the constructor calls it rather than holding this code.
  void start() {
    // A new folder for each start is what makes the service forget its names; the earlier folders
    // stay until this object goes.
    dirs_.push_back(std::make_unique<support::TempFolder>("rtc-naming-restart-"));
    const std::string dir = dirs_.back()->path();
    const std::string port = std::to_string(port_);
    for (int attempt = 0; attempt < 50; ++attempt) {
      process_ = std::make_unique<Process>(
          std::vector<std::string>{"/usr/bin/omniNames", "-start", port, "-always", "-datadir", dir, "-errlog",
                                   std::string(dir) + "/errlog", "-ORBendPoint", "giop:tcp:127.0.0.1:" + port},
          std::string(dir) + "/stderr");
      // Up to 200 looks 20 ms apart, about 4 s, for one process to open its port.
      for (int i = 0; i < 200; ++i) {
        if (portAccepts(port_)) return;
        // wait(0) gives -1 while the process still runs; any other result means it has ended, and
        // a new one is started after a pause.
        if (process_->wait(0) != -1) break;  // the port is not free yet
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      process_.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "omniNames did not start again on port " << port;
  }
  // SIGKILL leaves the service no chance to shut down in order. A second call does nothing, so the
  // destructor may follow a kill made by the test.
  void kill() {
    if (!process_) return;
    process_->signal(SIGKILL);
    // Waits for the end of the process before letting go of it, so that a following start does not
    // compete with one still alive.
    process_->wait(5);
    process_.reset();
  }

 private:
  int port_;
  // The destructor kills the service before the members are destroyed, so no folder is removed
  // under a running process.
  std::vector<std::unique_ptr<support::TempFolder>> dirs_;
  std::unique_ptr<Process> process_;
};

// The parts may stand in any order in the text, which suits listings whose order a test does not
// want to fix.
bool has(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& p : parts)
    if (text.find(p) == std::string::npos) return false;
  return true;
}

// A file that cannot be opened gives an empty string, not an error. Reading the stream to its end,
// without asking for a size, also works for files under /proc, which report a size of 0.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The name of the running test is part of the path, so tests do not share files, while repeated
// calls with one suffix in the same test give the same file. It must be called from within a test,
// since otherwise there is no current test to ask.
std::string tempPath(const std::string& suffix) {
  return ::testing::TempDir() + "/control_plane_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
         suffix;
}

// A launcher deployment of a writer and a reader, connected and activated,
// with the naming service at `address`.
std::string writeDeployment(const std::string& address) {
  // The activation line names Reader0 before Writer0, so the reader is ready when data starts. The
  // tests of stopping expect the reverse, Writer0 first; changing the order here breaks them.
  const std::string path = tempPath(".deploy");
  std::ofstream f(path);
  f << "naming.address: " << address << "\n"
    << "program.WriterManager: rtc-test-peer -o manager.components.precreate:Writer\n"
    << "program.ReaderManager: rtc-test-peer -o manager.components.precreate:Reader\n"
    << "components: Writer0, Reader0\n"
    << "connect.data: Writer0.out > Reader0.in\n"
    << "activate: Reader0, Writer0\n";
  // The stream is closed as the function returns, so the file is complete before the caller starts
  // a launcher on it.
  return path;
}

}  // namespace

TEST(ControlPlane, AValueThatDoesNotConvertIsRefusedAndTheOldOneKept) {
  NamingService naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0"}), 0);
  std::string out;
  // The refusal comes back to the tool itself: status 1 and the component's own message behind the
  // names of tool and component.
  EXPECT_EQ(ctl(naming.address(), {"set", "Writer0", "payload", "abc"}, &out), 1);
  EXPECT_EQ(out,
            "rtc-ctl: Writer0: payload: \"abc\" is not a whole number from -2147483648 to 2147483647; payload "
            "keeps 1\n");
  ASSERT_EQ(ctl(naming.address(), {"config", "Writer0"}, &out), 0) << out;
  // The whole listing is compared, so the refused text must have left no trace in either value or
  // in the set.
  EXPECT_EQ(out, "active set: default\nset default (active, values in effect):\n  payload: 1\n  stall_ms: 0\n");

  EXPECT_EQ(ctl(naming.address(), {"set", "Writer0", "payload", "3"}, &out), 0) << out;
  // Asks repeatedly, because a successful set means the request was accepted and the component
  // applies it a little later. The line end in the text keeps 3 from matching 30.
  EXPECT_TRUE(ctlShows(naming.address(), {"config", "Writer0"}, "  payload: 3\n", 10, &out)) << out;
  EXPECT_EQ(ctl(naming.address(), {"select", "Writer0", "fast"}, &out), 1);
  EXPECT_EQ(out, "rtc-ctl: Writer0: no configuration set fast\n");
}

// The path follower's speed limit is a double.
TEST(ControlPlane, TheFollowersSpeedLimitRefusesAbcAndKeepsItsValue) {
  NamingService naming;
  Process follower({bin("Wendral"), "-o", "corba.nameservers:" + naming.address()}, tempPath(".err"));
  ASSERT_EQ(ctl(naming.address(), {"wait", "20", "Wendral0"}), 0) << readFile(tempPath(".err"));
  std::string out;
  EXPECT_EQ(ctl(naming.address(), {"set", "Wendral0", "max_v", "abc"}, &out), 1);
  EXPECT_EQ(out, "rtc-ctl: Wendral0: max_v: \"abc\" is not a finite number; max_v keeps 0.4\n");
  ASSERT_EQ(ctl(naming.address(), {"set", "Wendral0", "max_w", "1.2"}, &out), 0) << out;
  EXPECT_TRUE(ctlShows(naming.address(), {"config", "Wendral0"}, "  max_w: 1.2\n", 10, &out)) << out;
  // `out` still holds the listing that ctlShows found last: the accepted max_w has changed while
  // max_v, refused before it, stands at 0.4.
  EXPECT_NE(out.find("set default (active, values in effect):\n  max_v: 0.4\n"), std::string::npos) << out;
  follower.signal(SIGTERM);
  const int status = follower.wait(10);
  // Tells a program that ended by itself from one killed by the signal; after SIGTERM the follower
  // is expected to stop in order and exit with 0.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each text set through the tool against what the listing says afterwards:
// a value is taken only when the whole text converts to the parameter's
// type and range, and the listing shows the value in effect. Odometry's
// wheel index is an int, its wheel radius a double.
TEST(ControlPlane, ASetValueIsTakenOnlyWholeAndListedAsTheValueInEffect) {
  NamingService naming;
  Process odometry({bin("Odometry"), "-o", "corba.nameservers:" + naming.address()}, tempPath(".err"));
  ASSERT_EQ(ctl(naming.address(), {"wait", "20", "Odometry0"}), 0) << readFile(tempPath(".err"));
  const std::string anInt = "a whole number from -2147483648 to 2147483647";
  struct Case {
    const char* name;
    const char* text;
    // The accepted texts are listed in their shortest form, so "0.050" is expected as 0.05 and
    // "7e-2" as 0.07.
    const char* listed;  // null: refused, the value before is listed
  } cases[] = {
      {"leftWheelID", "12abc", nullptr},
      {"leftWheelID", "3.7", nullptr},
      {"leftWheelID", "7e2", nullptr},
      {"leftWheelID", "0x10", nullptr},
      {"leftWheelID", "2147483648", nullptr},
      {"leftWheelID", "", nullptr},
      {"leftWheelID", "0", "0"},
      {"leftWheelID", "+5", "5"},
      {"leftWheelID", "-2", "-2"},
      {"radiusOfLeftWheel", "1,5", nullptr},
      {"radiusOfLeftWheel", "0.5x", nullptr},
      {"radiusOfLeftWheel", "nan", nullptr},
      {"radiusOfLeftWheel", "inf", nullptr},
      {"radiusOfLeftWheel", "1e999", nullptr},
      {"radiusOfLeftWheel", "0x1p3", nullptr},
      {"radiusOfLeftWheel", "0.050", "0.05"},
      {"radiusOfLeftWheel", "7e-2", "0.07"},
      {"radiusOfLeftWheel", "1.5", "1.5"},
  };
  // What the component should hold at each moment, beginning with its defaults and moved on by
  // each accepted text. All cases run against one process, so their order matters: leftWheelID
  // keeps 1 through its six refusals, then becomes 0, 5 and -2.
  std::map<std::string, std::string> inEffect = {{"leftWheelID", "1"}, {"radiusOfLeftWheel", "0.018"}};
  for (const Case& c : cases) {
    // Adds the parameter and text to each failure message, since all cases share the same checks.
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
    std::string out;
    const int status = ctl(naming.address(), {"set", "Odometry0", c.name, c.text}, &out);
    if (c.listed == nullptr) {
      EXPECT_EQ(status, 1);
      const std::string takes = std::string(c.name) == "leftWheelID" ? anInt : "a finite number";
      EXPECT_EQ(out, "rtc-ctl: Odometry0: " + std::string(c.name) + ": \"" + c.text + "\" is not " + takes + "; " +
                         c.name + " keeps " + inEffect[c.name] + "\n");
    } else {
      EXPECT_EQ(status, 0) << out;
      // A successful set prints nothing at all.
      EXPECT_EQ(out, "");
      inEffect[c.name] = c.listed;
    }
    // The indent and the line end make this a match of a whole line, so a listed 0.050 would not
    // pass for 0.05.
    const std::string line = "  " + std::string(c.name) + ": " + inEffect[c.name] + "\n";
    // Checked after refusals too, so a text that was reported as refused but still took effect
    // would be found.
    EXPECT_TRUE(ctlShows(naming.address(), {"config", "Odometry0"}, line, 10, &out)) << out;
  }
  odometry.signal(SIGTERM);
  const int status = odometry.wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A value given at start that does not convert: the program says so in one
// line and ends with status 1, never running on a default in its place.
TEST(ControlPlane, AProgramStartedWithAValueThatDoesNotConvertEndsNamingIt) {
  // runProgram returns the exit status of the program, so both calls need it to end by itself; no
  // signal is sent here.
  std::string out;
  EXPECT_EQ(runProgram({bin("Gandry"), "-o", "component.Gandry0.conf.default.03_th:nan", "-o",
                        "manager.components.activate:all"},
                       &out),
            1);
  EXPECT_EQ(out, "Gandry: cannot create Gandry0: parameter 03_th: \"nan\" is not a finite number\n");
  // The same with another program and a comma for the decimal point: "1,5" must not be read as 1.
  EXPECT_EQ(runProgram({bin("Wendral"), "-o", "component.Wendral0.conf.default.max_v:1,5"}, &out), 1);
  EXPECT_EQ(out, "Wendral: cannot create Wendral0: parameter max_v: \"1,5\" is not a finite number\n");
}

TEST(ControlPlane, BadSettingsAndCommandLinesGiveOneLineAndNonZeroStatus) {
  NamingService naming;
  // The writer starts in spite of this setting. It is read when a connection is made, so the
  // complaint is expected from connect and not from the start of the peer.
  auto writer = startPeer(naming.address(), "Writer", "WriterManager", {"port.remote.queue_length:abc"});
  auto reader = startPeer(naming.address(), "Reader", "ReaderManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0", "Reader0"}), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // Status 1 goes with commands that were understood but could not be done, such as the one naming
  // Ghost0. Status 2 goes with a wrong count of arguments, a wait time that is no number, or an
  // unknown command.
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
    // The command word labels the failure, as the cases share these two checks.
    EXPECT_EQ(ctl(naming.address(), c.args, &out), c.status) << c.args[0];
    EXPECT_EQ(out, c.line);
  }
  std::string out;
  // No naming service is expected on port 1. The wording is left open here, but the failure must
  // still fit on one line.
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
  // The stall of 12 s is longer than the 10 s that a request waits for its turn, so the
  // deactivation below is bound to run out of time.
  ASSERT_EQ(ctl(naming.address(), {"set", "Writer0", "stall_ms", "12000"}, &out), 0) << out;
  // The request must arrive while a cycle is busy; sent earlier, it could be carried out between
  // two cycles.
  ASSERT_TRUE(writer->waitFor("stall begins", 10));

  // The context's request timeout (10 s) passes while onExecute is busy;
  // meanwhile the component still answers the listing.
  int status = -1;
  // Runs in a thread because the tool blocks for about 10 s. The thread writes `status` and `out`,
  // so the code up to the join uses `listing` and touches neither.
  std::thread request([&] { status = ctl(naming.address(), {"deactivate", "Writer0"}, &out); });
  // Gives the deactivation time to reach the component, so that the listing is asked for while the
  // request is waiting.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string listing;
  EXPECT_EQ(ctl(naming.address(), {"list"}, &listing), 0);
  EXPECT_EQ(listing, "Writer0 ACTIVE\n");
  // After the join the thread's results may be read; before it, that would be a data race.
  request.join();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("rtc-ctl: deactivate Writer0: not started within 10 s"), std::string::npos) << out;
  // The text promises that the request will not be done later, and the ACTIVE listing after the
  // stall checks that promise.
  EXPECT_NE(out.find("withdrawn, it will not be carried out (state ACTIVE)"), std::string::npos) << out;
  EXPECT_EQ(lines(out), 1) << out;

  // Once the busy cycle ends, cycles go on and the component stays active.
  ASSERT_EQ(ctl(naming.address(), {"set", "Writer0", "stall_ms", "0"}, &out), 0) << out;
  ASSERT_TRUE(writer->waitFor("cycle", 20));
  ASSERT_TRUE(writer->waitFor("cycle", 10));
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_EQ(out, "Writer0 ACTIVE\n");
  // The same request works once cycles are short again, so the withdrawn one has left nothing
  // behind that blocks it.
  ASSERT_EQ(ctl(naming.address(), {"deactivate", "Writer0"}, &out), 0) << out;
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_EQ(out, "Writer0 INACTIVE\n");
}

TEST(ControlPlane, ANamingServiceRestartedWithoutItsDataIsFilledAgain) {
  RestartableNaming naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager");
  auto reader = startPeer(naming.address(), "Reader", "ReaderManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0", "Reader0"}), 0);
  naming.kill();
  // Same port, empty folder. The test registers nothing itself, so any name listed from here on
  // was put there again by the running peers.
  naming.start();
  std::string out;
  bool filled = false;
  // Up to 150 tries with 100 ms between them, so at least 15 s for the peers to notice the loss
  // and register again.
  for (int i = 0; i < 150 && !filled; ++i) {
    ctl(naming.address(), {"list"}, &out);
    // Both names must stand in one listing; seeing them in turn in two different listings does not
    // count.
    filled = has(out, {"Writer0 INACTIVE\n", "Reader0 INACTIVE\n"});
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(filled) << out;
  ASSERT_EQ(ctl(naming.address(), {"managers"}, &out), 0);
  EXPECT_TRUE(has(out, {"WriterManager RUNNING\n", "ReaderManager RUNNING\n"})) << out;
  // The names found again lead to working components.
  ASSERT_EQ(ctl(naming.address(), {"connect", "Writer0.out", "Reader0.in"}, &out), 0) << out;
  ASSERT_EQ(ctl(naming.address(), {"activate", "Reader0", "Writer0"}, &out), 0) << out;
  // A line from the reader shows that data passes through the new connection, which a listing
  // alone could not show.
  EXPECT_TRUE(reader->waitFor("got", 10));
}

TEST(ControlPlane, AKilledProcessIsListedGoneAndItsEntriesCanBeRemoved) {
  NamingService naming;
  auto writer = startPeer(naming.address(), "Writer", "WriterManager");
  auto reader = startPeer(naming.address(), "Reader", "ReaderManager");
  ASSERT_EQ(ctl(naming.address(), {"wait", "10", "Writer0", "Reader0"}), 0);
  std::string out;

  // A stopped process may come back: not answering is not gone.
  reader->signal(SIGSTOP);
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_NE(out.find("Reader0 UNREACHABLE\n"), std::string::npos) << out;
  // Prune removes what is gone; the stopped reader is merely unreachable, so nothing is removed
  // and nothing printed.
  ASSERT_EQ(ctl(naming.address(), {"prune"}, &out), 0);
  EXPECT_EQ(out, "");
  reader->signal(SIGCONT);

  reader->signal(SIGKILL);
  // The listing must come after the process has ended, as it expects GONE and not UNREACHABLE.
  reader->wait(5);
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_TRUE(has(out, {"Reader0 GONE\n", "Writer0 INACTIVE\n"})) << out;
  ASSERT_EQ(ctl(naming.address(), {"managers"}, &out), 0);
  EXPECT_TRUE(has(out, {"ReaderManager GONE\n", "WriterManager RUNNING\n"})) << out;
  ASSERT_EQ(ctl(naming.address(), {"prune"}, &out), 0);
  // A process leaves two entries behind, its component's with .rtc and its manager's with .mgr.
  EXPECT_TRUE(has(out, {"removed Reader0.rtc\n", "removed ReaderManager.mgr\n"})) << out;
  // Exactly two lines, so no entry of the living writer was removed along with them.
  EXPECT_EQ(lines(out), 2) << out;
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  EXPECT_EQ(out, "Writer0 INACTIVE\n");
  ASSERT_EQ(ctl(naming.address(), {"managers"}, &out), 0);
  EXPECT_EQ(out, "WriterManager RUNNING\n");
}

TEST(ControlPlane, TheLauncherDeactivatesInOrderWithTheNamingServiceGone) {
  RestartableNaming naming;
  Process launcher({bin("rtc-launch"), writeDeployment(naming.address())}, tempPath(".err"));
  ASSERT_TRUE(launcher.waitFor("deployment running", 30)) << readFile(tempPath(".err"));
  // Data must be flowing before the naming service goes, so that the stop begins from a deployment
  // that fully works.
  ASSERT_TRUE(launcher.waitFor("got", 10));
  // Killed before SIGINT, so the launcher has to reach the components without looking up their
  // names.
  naming.kill();
  launcher.signal(SIGINT);
  // Reverse order of activation, each done by the launcher's own call.
  for (const char* line : {"onDeactivated Writer0", "deactivated Writer0", "onDeactivated Reader0",
                           "deactivated Reader0", "deployment stopped"})
    EXPECT_TRUE(launcher.waitFor(line, 20)) << line << "\n" << readFile(tempPath(".err"));
  // The exit status is still 0: the loss of the naming service does not turn an orderly stop into
  // a failure.
  const int status = launcher.wait(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(tempPath(".err")).find("could not deactivate"), std::string::npos);
}

TEST(ControlPlane, TheLauncherRemovesTheEntriesOfAProgramThatWasKilled) {
  NamingService naming;
  Process launcher({bin("rtc-launch"), writeDeployment(naming.address())}, tempPath(".err"));
  // Stays -1 until the reader's ready line has been seen; the check after the loop depends on
  // that.
  pid_t readerPid = -1;
  std::string line;
  // Reads the launcher's output up to the line that says the deployment runs, picking up the
  // reader's pid on the way. It also ends when readLine gives nothing, with the pid perhaps still
  // -1.
  while (launcher.readLine(&line, 30) && line != "deployment running; Ctrl-C stops it") {
    // "ready pid " has 10 characters, so the number begins at index 10, and stoi stops at the
    // first character that is no digit: "ready pid 4711 ..." gives 4711.
    if (line.compare(0, 10, "ready pid ") == 0 && line.find(" ReaderManager") != std::string::npos)
      readerPid = std::stoi(line.substr(10));
  }
  // Must stay an ASSERT ahead of the kill: kill(-1, SIGKILL) would hit every process this user may
  // signal.
  ASSERT_GT(readerPid, 0) << readFile(tempPath(".err"));
  ::kill(readerPid, SIGKILL);
  // No signal goes to the launcher; the loss of one program is expected to make it stop the rest
  // and end with status 1.
  const int status = launcher.wait(30);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = readFile(tempPath(".err"));
  EXPECT_TRUE(has(err, {"rtc-launch: ReaderManager ended unexpectedly\n",
                        "rtc-launch: removed the stale entry Reader0.rtc of ReaderManager\n",
                        "rtc-launch: removed the stale entry ReaderManager.mgr of ReaderManager\n"}))
      << err;
  std::string out;
  ASSERT_EQ(ctl(naming.address(), {"list"}, &out), 0);
  // Empty, so Writer0 is no longer registered either, though it was the reader that was killed.
  EXPECT_EQ(out, "");
  ASSERT_EQ(ctl(naming.address(), {"managers"}, &out), 0);
  EXPECT_EQ(out, "");
}

// A program stopped (SIGSTOP) when the launcher is told to stop: its
// components are not called, since they could not answer; it gets SIGCONT
// with its SIGTERM and stops in order by itself, well within the grace
// period of a program that does not stop.
TEST(ControlPlane, TheLauncherStopsAStoppedProgramInOrderWithinItsGracePeriod) {
  NamingService naming;
  Process launcher({bin("rtc-launch"), writeDeployment(naming.address())}, tempPath(".err"));
  pid_t readerPid = -1;
  std::string line;
  // Waits for the whole deployment as in the test above, so that both components are active when
  // the reader is stopped.
  while (launcher.readLine(&line, 30) && line != "deployment running; Ctrl-C stops it") {
    if (line.compare(0, 10, "ready pid ") == 0 && line.find(" ReaderManager") != std::string::npos)
      readerPid = std::stoi(line.substr(10));
  }
  // Guards the next call as well: with -1, SIGSTOP would go to every process this user may signal.
  ASSERT_GT(readerPid, 0) << readFile(tempPath(".err"));
  ::kill(readerPid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the launcher looks at its programs every 0.1 s
  // Taken before the signal, so the measured time covers the whole stop.
  const auto start = std::chrono::steady_clock::now();
  launcher.signal(SIGINT);
  // "deactivated Reader0", the launcher's own report, is not in this list. The reader's
  // onDeactivated line comes from the reader itself, once it has been continued.
  for (const char* said :
       {"onDeactivated Writer0", "deactivated Writer0", "onDeactivated Reader0", "deployment stopped"})
    EXPECT_TRUE(launcher.waitFor(said, 20)) << said << "\n" << readFile(tempPath(".err"));
  const int status = launcher.wait(20);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The bound for the whole stop, from the signal to the end of the launcher.
  EXPECT_LT(took, 5.0);
  std::printf("ended %.2f s after SIGINT\n", took);
  const std::string err = readFile(tempPath(".err"));
  EXPECT_NE(err.find("rtc-launch: Reader0 not deactivated: ReaderManager is stopped\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("did not stop"), std::string::npos) << err;
}

TEST(ControlPlane, TheLauncherNamesAProgramItCannotRunAndStops) {
  NamingService naming;
  const std::string path = tempPath(".deploy");
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // launcher reads it.
  std::ofstream(path) << "naming.address: " << naming.address() << "\n"
                      << "program.Missing: no-such-program -x\n";
  std::string out;
  EXPECT_EQ(runProgram({bin("rtc-launch"), path}, &out), 1) << out;
  // The bare program name is looked up in the launcher's own bin folder, as the full path in the
  // message shows. The failure is reported first, then the program counts as one that ended, and
  // that stops the deployment.
  EXPECT_TRUE(has(out, {"rtc-launch: cannot run " + bin("no-such-program") + ": No such file or directory\n",
                        "rtc-launch: Missing ended unexpectedly\n", "deployment stopped\n"}))
      << out;
}

namespace {

// The processes of `uid` still running.
std::vector<pid_t> processesOf(uid_t uid) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Folders in /proc whose names are all digits are processes; other entries are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. The text is then empty, no Uid line is
    // found, and the process is not counted.
    std::istringstream status(readFile(entry.path().string() + "/status"));
    for (std::string line; std::getline(status, line);) {
      uid_t real = 0;
      // The Uid line holds several ids and the first is the real one, so that is the one compared;
      // the rest of the file is not needed.
      if (std::sscanf(line.c_str(), "Uid: %u", &real) == 1) {
        if (real == uid) found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}

}  // namespace

// A fork that fails: the launcher runs as a user of its own that may have
// three processes, one of them already running (the bystander), so that
// the second program cannot be made. The launcher stops the first and no
// other process of the user, and fails.
TEST(ControlPlane, TheLauncherThatCannotForkAProgramStopsTheOnesItStartedAndNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "running the launcher as another user with a process limit needs root";
  // Gives an id from 40000 to 59999: pid 123456 leaves 3456 and so user 43456. Test runs at the
  // same time mostly get different users, and the process limit is counted per user.
  const std::string uid = std::to_string(40000 + getpid() % 20000);  // a user nothing else runs as
  const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid", uid, "--regid", uid, "--clear-groups"};
  std::vector<std::string> bystanderArgv = asUser;
  bystanderArgv.push_back(bin("rtc-test-idle"));
  Process bystander(bystanderArgv, tempPath(".bystander"));
  // Skips rather than fails when the other user has no access to the build folder, which says
  // nothing about the launcher.
  if (!bystander.waitFor("idle", 10))
    GTEST_SKIP() << "user " << uid << " cannot run the build tree's programs: " << readFile(tempPath(".bystander"));

  NamingService naming;
  const std::string path = tempPath(".deploy");
  std::ofstream(path) << "naming.address: " << naming.address() << "\n"
                      << "program.First: rtc-test-idle\n"
                      << "program.Second: rtc-test-idle\n";
  // prlimit stands first, so the limit is set while still root and is passed on through setpriv to
  // the launcher. With 3 allowed, the bystander is one, the launcher the second and First the
  // third, so the fork for Second fails.
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--nproc=3:3"};
  argv.insert(argv.end(), asUser.begin(), asUser.end());
  argv.insert(argv.end(), {bin("rtc-launch"), path});
  std::string out;
  EXPECT_EQ(runProgram(argv, &out), 1) << out;
  // The text after the name is the system's wording for EAGAIN, which fork gives when the user's
  // process limit is reached.
  EXPECT_TRUE(has(out, {"rtc-launch: cannot start Second: Resource temporarily unavailable\n", "deployment stopped\n"}))
      << out;
  EXPECT_EQ(out.find("did not stop"), std::string::npos) << "the first program did not stop at SIGTERM:\n" << out;
  // The bystander alone is left: First has been stopped, and so has the launcher itself.
  EXPECT_EQ(processesOf(static_cast<uid_t>(std::stoul(uid))), std::vector<pid_t>{bystander.pid()});
  // -1 means still running, so the launcher did not signal a process of its user that it had not
  // started.
  EXPECT_EQ(bystander.wait(0), -1) << "the bystander was stopped";
}

// The naming service a host's launcher starts keeps its data in a folder of
// its own, which goes when the launcher stops.
TEST(ControlPlane, TheLauncherRemovesTheDataFolderOfTheNamingServiceItStarted) {
  const std::string path = tempPath(".deploy");
  std::ofstream(path) << "host.here.address: 127.0.0.1\n"
                      << "naming.host: here\n"
                      << "naming.port: " << RTC::freeLoopbackPort() << "\n"
                      << "control.host: here\n"
                      << "program.ReaderManager: rtc-test-peer -o manager.components.precreate:Reader\n"
                      << "program.ReaderManager.host: here\n"
                      << "components: Reader0\n";
  // The last argument says which host of the deployment this launcher plays; as naming.host is the
  // same one, it starts the naming service too.
  Process launcher({bin("rtc-launch"), path, "here"}, tempPath(".err"));
  ASSERT_TRUE(launcher.waitFor("deployment running", 30)) << readFile(tempPath(".err"));
  std::string dataDir;
  // The kernel lists the children of a thread here as pids separated by blanks, and the pid given
  // twice names the launcher's main thread.
  std::ifstream children("/proc/" + std::to_string(launcher.pid()) + "/task/" + std::to_string(launcher.pid()) +
                         "/children");
  // Goes through the children until one has a -datadir argument; the test does not know beforehand
  // which child is the naming service.
  for (pid_t pid; dataDir.empty() && children >> pid;) {
    std::istringstream cmdline(readFile("/proc/" + std::to_string(pid) + "/cmdline"));
    // Arguments in cmdline end with a zero byte, so getline splits there, and the word that
    // follows -datadir is the folder.
    for (std::string word; std::getline(cmdline, word, '\0');)
      if (word == "-datadir" && std::getline(cmdline, dataDir, '\0')) break;
  }
  ASSERT_FALSE(dataDir.empty()) << "no omniNames among the launcher's children";
  // Looked at while the service runs; without this, the check at the end would also pass for a
  // folder that had not been there at all.
  EXPECT_TRUE(std::filesystem::is_directory(dataDir)) << dataDir;
  launcher.signal(SIGINT);
  const int status = launcher.wait(30);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(tempPath(".err"));
  // The launcher has already ended with status 0 here, so the folder must be gone by then and not
  // some time later.
  EXPECT_FALSE(std::filesystem::exists(dataDir)) << dataDir;
  EXPECT_EQ(readFile(tempPath(".err")).find("could not remove"), std::string::npos);
}
