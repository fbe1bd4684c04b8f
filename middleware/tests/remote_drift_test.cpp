// Samples across processes whose monotonic clocks disagree, as two hosts'
// do: the writer program runs with its clock shifted by a preloaded shim
// (clock_shim.cpp), 0.1 % slow for a minute, or 10 s ahead or behind. Every
// sample arrives, in order, and none is refused as late.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/testing/Process.h"

using RTC::testing::NamingService;
using RTC::testing::Process;
using RTC::testing::runProgram;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string bin(const std::string& name) { return RTC::testing::buildDir() + "/bin/" + name; }

long long monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Read {
  long number;
  long long stamp;   // when the writer wrote it, by the writer's clock
  long long readAt;  // when the reader read it, by the real one
  unsigned long long late;
};

bool parseRead(const std::string& line, Read* r) {
  std::istringstream in(line);
  std::string word, staleWord, lateWord;
  unsigned long long stale;
  return (in >> word >> r->number >> r->stamp >> r->readAt >> staleWord >> stale >> lateWord >> r->late) &&
         word == "got" && lateWord == "late";
}

// The first number after `key:` in `text`, or -1.
long long countAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + ":");
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 1);
}

struct Peers {
  NamingService naming;
  std::string writerLog = "/tmp/rtc-drift-writer-" + std::to_string(::getpid()) + ".log";
  ~Peers() { std::remove(writerLog.c_str()); }

  // The writer at 200 Hz with its clock at `rate` times the real one and
  // `offsetNs` ahead; its queue holds what a second of stall brings.
  std::unique_ptr<Process> startWriter(const std::string& rate, const std::string& offsetNs) {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "LD_PRELOAD=" + RTC::testing::buildDir() + "/test-modules/rtc_test_clock_shim.so",
                                     "RTC_TEST_CLOCK_RATE=" + rate, "RTC_TEST_CLOCK_OFFSET_NS=" + offsetNs};
    if (kSanitized) {
      // The shim comes before the sanitizer's runtime in the list of
      // libraries, which the runtime otherwise refuses.
      const char* asan = std::getenv("ASAN_OPTIONS");
      argv.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    }
    for (const char* a : {"-o", "manager.components.precreate:Counter", "-o", "exec_cxt.periodic.rate:200", "-o",
                          "port.remote.queue_length:4096", "-o", "manager.name:WriterManager"})
      argv.push_back(a);
    return start(argv, writerLog);
  }
  std::unique_ptr<Process> startReader() {
    return start({"-o", "manager.components.precreate:Recorder?inport.in.buffer_length=4096", "-o",
                  "exec_cxt.periodic.rate:1000", "-o", "manager.name:ReaderManager"},
                 "");
  }
  std::unique_ptr<Process> start(std::vector<std::string> args, const std::string& stderrPath) {
    std::vector<std::string> argv;
    auto it = args.begin();
    while (it != args.end() && *it != "-o") argv.push_back(*it++);  // the environment, for the writer
    argv.push_back(bin("rtc-test-numbered-peer"));
    argv.insert(argv.end(), it, args.end());
    for (const char* a : {"-o", "port.remote.timeout_ms:20"}) argv.push_back(a);
    argv.push_back("-o");
    argv.push_back("corba.nameservers:" + naming.address());
    auto p = std::make_unique<Process>(argv, stderrPath);
    EXPECT_TRUE(p->waitFor("ready"));
    return p;
  }
  int ctl(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {bin("rtc-ctl"), "-n", naming.address()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return runProgram(argv, out ? out : &ignored);
  }
  // Connects the two and activates them, reader first; `activating`: when
  // the activation was asked for.
  void connect(long long* activating = nullptr) {
    ASSERT_EQ(ctl({"wait", "10", "Counter0", "Recorder0"}), 0);
    std::string out;
    ASSERT_EQ(ctl({"connect", "Counter0.out", "Recorder0.in"}, &out), 0) << out;
    ASSERT_EQ(out.compare(0, 6, "remote"), 0) << out;
    if (activating != nullptr) *activating = monotonicNs();
    ASSERT_EQ(ctl({"activate", "Recorder0", "Counter0"}, &out), 0) << out;
  }
  // The numbers the writer wrote, from its log.
  long lastWritten() {
    std::ifstream log(writerLog);
    std::string line, word;
    long last = 0, n;
    while (std::getline(log, line)) {
      std::istringstream in(line);
      if ((in >> word >> n) && word == "wrote") last = std::max(last, n);
    }
    return last;
  }
};

// Reads the reader's lines until `untilNs`, or until `count` reads.
void collect(Process& reader, long long untilNs, std::vector<Read>* reads, size_t count = SIZE_MAX) {
  std::string line;
  while (monotonicNs() < untilNs && reads->size() < count && reader.readLine(&line, 0.5)) {
    Read r{};
    if (parseRead(line, &r)) reads->push_back(r);
  }
}

// Every number from 1 on, once, in order.
void expectEveryNumberInOrder(const std::vector<Read>& reads, long last) {
  ASSERT_FALSE(reads.empty());
  for (size_t i = 0; i < reads.size(); ++i) ASSERT_EQ(reads[i].number, static_cast<long>(i) + 1) << "read " << i;
  EXPECT_EQ(reads.back().number, last);
}

}  // namespace

TEST(RemoteDrift, AWriterWhoseClockRuns0Point1PercentSlowDeliversEverySampleForAMinute) {
  Peers d;
  auto writer = d.startWriter("0.999", "0");
  auto reader = d.startReader();
  d.connect();
  const long long started = monotonicNs();
  std::vector<Read> reads;
  collect(*reader, started + 60000000000LL, &reads);
  ASSERT_EQ(d.ctl({"deactivate", "Counter0"}), 0);
  const long written = d.lastWritten();
  collect(*reader, monotonicNs() + 3000000000LL, &reads, static_cast<size_t>(written));
  std::string writerPorts, readerPorts;
  ASSERT_EQ(d.ctl({"ports", "Counter0"}, &writerPorts), 0);
  ASSERT_EQ(d.ctl({"ports", "Recorder0"}, &readerPorts), 0);

  expectEveryNumberInOrder(reads, written);
  // The writer's clock did run slow: its stamps against the reader's clock.
  ASSERT_GT(reads.size(), 1000u);
  const Read& first = reads.front();
  const Read& last = reads.back();
  const double rate = static_cast<double>(last.stamp - first.stamp) / static_cast<double>(last.readAt - first.readAt);
  EXPECT_NEAR(rate, 0.999, 0.0002);
  // How long after its write each sample was read, less the least such
  // time (the two clocks' offset), with the writer's stamps at its rate.
  std::vector<double> lagMs;
  for (const Read& r : reads)
    lagMs.push_back(
        (static_cast<double>(r.readAt - first.readAt) - static_cast<double>(r.stamp - first.stamp) / 0.999) / 1e6);
  const double least = *std::min_element(lagMs.begin(), lagMs.end());
  for (double& l : lagMs) l -= least;
  std::sort(lagMs.begin(), lagMs.end());
  const long long late = countAfter(readerPorts, "late");
  const long long timeouts = countAfter(writerPorts, "timeouts");
  const long long refused = countAfter(writerPorts.substr(writerPorts.find("Recorder0.in")), "late");
  std::printf(
      "%zu samples in %.1f s, writer's clock at %.5f of the reader's; read after writing, beyond the least: "
      "p50 %.2f ms, p99 %.2f ms, max %.2f ms; refused as late %lld (writer: %lld refusals answered, %lld calls "
      "timed out)\n%s%s",
      reads.size(), (last.readAt - first.readAt) / 1e9, rate, lagMs[lagMs.size() / 2], lagMs[lagMs.size() * 99 / 100],
      lagMs.back(), late, refused, timeouts, writerPorts.c_str(), readerPorts.c_str());
  // A call refused as late is one that outlasted the writer's timeout of
  // 20 ms (and was sent again, so nothing is lost): on a quiet machine
  // none. Drift would refuse calls that never timed out, as the old rule
  // did every call after some 20 s.
  EXPECT_EQ(last.late, static_cast<unsigned long long>(late));
  EXPECT_LE(late, timeouts);
  EXPECT_EQ(refused, 0);
  EXPECT_LT(lagMs.back(), kSanitized ? 5000.0 : 2000.0);
}

TEST(RemoteDrift, AWriterWhoseClockIsTenSecondsAheadOrBehindDeliversAtOnce) {
  for (const char* offset : {"10000000000", "-10000000000"}) {
    SCOPED_TRACE(std::string("offset ") + offset + " ns");
    Peers d;
    auto writer = d.startWriter("1", offset);
    auto reader = d.startReader();
    long long activating = 0;
    d.connect(&activating);
    std::vector<Read> reads;
    collect(*reader, activating + 2000000000LL, &reads);
    ASSERT_EQ(d.ctl({"deactivate", "Counter0"}), 0);
    const long written = d.lastWritten();
    collect(*reader, monotonicNs() + 3000000000LL, &reads, static_cast<size_t>(written));
    expectEveryNumberInOrder(reads, written);
    ASSERT_FALSE(reads.empty());
    // The stamps are the writer's clock: off by the offset from ours.
    const double offsetSeen = (reads.front().stamp - reads.front().readAt) / 1e9;
    EXPECT_NEAR(offsetSeen, std::atof(offset) / 1e9, 0.5);
    const double firstAfterMs = (reads.front().readAt - activating) / 1e6;
    std::printf(
        "offset %s ns: first sample read %.1f ms after the activation was asked for; %zu samples, %llu refused "
        "as late\n",
        offset, firstAfterMs, reads.size(), reads.back().late);
    EXPECT_LT(firstAfterMs, kSanitized ? 2000.0 : 500.0);
    EXPECT_EQ(reads.back().late, 0u);
  }
}
