// Components in separate processes, connected and driven by the control tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "DravonePro.hh"
#include "rtc/testing/Process.h"

using RTC::testing::NamingService;
using RTC::testing::Process;
using RTC::testing::runProgram;

namespace {

std::string bin(const std::string& name) { return RTC::testing::buildDir() + "/bin/" + name; }

struct Deployment {
  NamingService naming;
  std::unique_ptr<Process> writer, reader;

  std::unique_ptr<Process> start(const std::string& comp, const std::string& rate) {
    auto p = std::make_unique<Process>(
        std::vector<std::string>{bin("rtc-test-peer"), "-o", "corba.nameservers:" + naming.address(), "-o",
                                 "manager.components.precreate:" + comp, "-o", "exec_cxt.periodic.rate:" + rate, "-o",
                                 "port.remote.timeout_ms:200", "-o", "manager.name:" + comp + "Manager"});
    EXPECT_TRUE(p->waitFor("ready"));
    return p;
  }
  int ctl(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {bin("rtc-ctl"), "-n", naming.address()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return runProgram(argv, out ? out : &ignored);
  }
  void up() {
    writer = start("Writer", "200");
    reader = start("Reader", "100");
    ASSERT_EQ(ctl({"wait", "10", "Writer0", "Reader0"}), 0);
  }
};

// Takes the number after the first space: "got 17" gives 17. std::stol throws when no number
// follows.
long number(const std::string& line) { return std::stol(line.substr(line.find(' ') + 1)); }

}  // namespace

TEST(Remote, SamplesArriveInOrderAcrossProcesses) {
  Deployment d;
  d.up();
  std::string out;
  ASSERT_EQ(d.ctl({"connect", "Writer0.out", "Reader0.in"}, &out), 0) << out;
  ASSERT_EQ(d.ctl({"activate", "Reader0", "Writer0"}, &out), 0) << out;
  long last = -1;
  int got = 0;
  std::string line;
  // Numbers may skip but must strictly rise, so a repeated or late sample fails. Starting from -1
  // lets a first sample numbered 0 pass. A timeout ends the loop early and shows up in the count
  // below.
  while (got < 100 && d.reader->waitFor("got", 10, &line)) {
    long n = number(line);
    EXPECT_GT(n, last);
    last = n;
    ++got;
  }
  EXPECT_EQ(got, 100);
  ASSERT_EQ(d.ctl({"ports", "Writer0"}, &out), 0);
  EXPECT_NE(out.find("out out TimedLongSeq connections:1"), std::string::npos) << out;
  EXPECT_NE(out.find("Reader0.in"), std::string::npos) << out;
  ASSERT_EQ(d.ctl({"list"}, &out), 0);
  EXPECT_NE(out.find("Writer0 ACTIVE"), std::string::npos) << out;
  ASSERT_EQ(d.ctl({"deactivate", "Writer0"}), 0);
  ASSERT_EQ(d.ctl({"disconnect", "Writer0.out", "Reader0.in"}, &out), 0) << out;
  ASSERT_EQ(d.ctl({"shutdown", "ReaderManager"}), 0);
  EXPECT_EQ(d.reader->wait(10), 0);
}

TEST(Remote, BadRequestsFailWithOneLineAndNonZeroStatus) {
  Deployment d;
  d.up();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case pairs a command with a fragment its message must contain. Nothing activates Writer0
  // in this test, which is why deactivating it is refused.
  const std::vector<Case> cases = {
      {{"connect", "Writer0.state", "Reader0.state"}, "IDL:Kesh/TimedState:1.0"},
      {{"connect", "Writer0.nope", "Reader0.in"}, "has no out-port nope"},
      {{"connect", "Writer0.out", "Reader0.nope"}, "has no in-port nope"},
      {{"activate", "Ghost0"}, "no component Ghost0"},
      {{"set", "Writer0", "nope", "1"}, "no parameter nope"},
      {{"deactivate", "Writer0"}, "not in the state"},
      {{"service", "Writer0", "ctl", "Nobody"}, "provides no Nobody"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(d.ctl(c.args, &out), 1) << c.args[0];
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // Exactly one newline means that the whole output is a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  std::string out;
  // The refusal has to name both type ids; the loop looked for one of them, this looks for the
  // other.
  EXPECT_EQ(d.ctl({"connect", "Writer0.state", "Reader0.state"}, &out), 1);
  EXPECT_NE(out.find("IDL:RTC/TimedState:1.0"), std::string::npos) << out;
  NamingService other;  // an empty one
  std::vector<std::string> argv = {bin("rtc-ctl"), "-n", "127.0.0.1:1", "list"};
  EXPECT_EQ(runProgram(argv, &out), 1);
}

TEST(Remote, AStoppedOrKilledReaderNeverStallsTheWriter) {
  Deployment d;
  d.up();
  ASSERT_EQ(d.ctl({"connect", "Writer0.out", "Reader0.in"}), 0);
  ASSERT_EQ(d.ctl({"activate", "Reader0", "Writer0"}), 0);
  std::string line;
  ASSERT_TRUE(d.reader->waitFor("got", 10));

  d.reader->signal(SIGSTOP);
  ASSERT_TRUE(d.writer->waitFor("cycle", 5, &line));
  long before = number(line);
  // Four further "cycle" lines must span at least 200 cycles, about one second at the writer's
  // rate of 200 Hz. A writer blocked on the stopped reader would fall short or time out.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.writer->waitFor("cycle", 5, &line));
  EXPECT_GE(number(line), before + 200);  // 200 more cycles ran while the reader was stopped
  d.reader->signal(SIGCONT);
  // It recovers: new samples arrive again.
  long resumedFrom = number(line);
  bool fresh = false;
  // Samples from before the resume may be read first, so lines are skipped until one is numbered
  // above the last cycle seen.
  for (int i = 0; i < 2000 && !fresh; ++i) {
    if (!d.reader->waitFor("got", 10, &line)) break;
    fresh = number(line) > resumedFrom;
  }
  EXPECT_TRUE(fresh);

  d.reader->signal(SIGKILL);
  d.reader->wait(5);
  ASSERT_TRUE(d.writer->waitFor("cycle", 5, &line));
  before = number(line);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.writer->waitFor("cycle", 5, &line));
  EXPECT_GE(number(line), before + 200);
  // The dead peer's connection is dropped.
  std::string out;
  // Dropping the connection takes the writer some time, so its port list is polled up to 50 times,
  // 100 ms apart. The check after the loop judges the last answer.
  for (int i = 0; i < 50; ++i) {
    d.ctl({"ports", "Writer0"}, &out);
    if (out.find("out out TimedLongSeq connections:0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(out.find("out out TimedLongSeq connections:0"), std::string::npos) << out;
}

TEST(Remote, AServicePortObjectIsCalledFromASeparateClient) {
  Deployment d;
  d.up();
  std::string ior;
  ASSERT_EQ(d.ctl({"service", "Writer0", "ctl", "Stopper"}, &ior), 0) << ior;
  // string_to_object needs the bare reference, so the line end is cut off.
  ior = ior.substr(0, ior.find('\n'));
  ASSERT_EQ(ior.compare(0, 4, "IOR:"), 0) << ior;
  int argc = 1;
  char name[] = "client";
  char* argv[] = {name, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  Pendrake_var p = Pendrake::_narrow(obj);
  ASSERT_FALSE(CORBA::is_nil(p));
  p->Stop();
  // The writer's own output proves that the call reached its process.
  EXPECT_TRUE(d.writer->waitFor("stop received", 5));
}
