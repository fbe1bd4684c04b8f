// Samples across processes when the reader stops and the writer dies:
// the reader resumes with the newest, nothing arrives out of order, the
// writer's threads stay bounded; connection bookkeeping through the
// control tool.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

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

int threadsOf(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// True once every thread of `pid` is stopped.
bool allStopped(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool stopped = true;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(dir + "/" + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    const char state = close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
    if (state != 'T' && state != 't') stopped = false;
  }
  closedir(d);
  return stopped;
}

bool waitUntilStopped(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (allStopped(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct Read {
  long number;
  long long stamp;   // when the writer wrote it
  long long readAt;  // when the reader read it
};

bool parseRead(const std::string& line, Read* r) {
  std::istringstream in(line);
  std::string word;
  return (in >> word >> r->number >> r->stamp >> r->readAt) && word == "got";
}

struct Peers {
  NamingService naming;
  std::string writerLog = "/tmp/rtc-stall-writer-" + std::to_string(::getpid()) + ".log";

  ~Peers() { std::remove(writerLog.c_str()); }

  std::unique_ptr<Process> start(const std::string& components, const std::string& manager,
                                 const std::string& stderrPath = "", const std::string& rate = "1000") {
    auto p = std::make_unique<Process>(
        std::vector<std::string>{bin("rtc-test-numbered-peer"), "-o", "corba.nameservers:" + naming.address(), "-o",
                                 "manager.components.precreate:" + components, "-o", "exec_cxt.periodic.rate:" + rate,
                                 "-o", "port.remote.timeout_ms:20", "-o", "manager.name:" + manager},
        stderrPath);
    EXPECT_TRUE(p->waitFor("ready"));
    return p;
  }
  int ctl(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {bin("rtc-ctl"), "-n", naming.address()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return runProgram(argv, out ? out : &ignored);
  }
};

// The writer's log: its lines, and the numbers it wrote.
struct WriterLog {
  std::vector<std::string> lines;
  long lastWritten = 0;
};

WriterLog readWriterLog(const std::string& path) {
  WriterLog log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    long n;
    if ((words >> word >> n) && word == "wrote")
      log.lastWritten = std::max(log.lastWritten, n);
    else
      log.lines.push_back(line);
  }
  return log;
}

// The first number after `key:` in `text` from `from` on, or -1.
long long countAfter(const std::string& text, const std::string& key, const std::string& from = "") {
  const size_t start = from.empty() ? 0 : text.find(from);
  const size_t at = start == std::string::npos ? std::string::npos : text.find(key + ":", start);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 1);
}

// Reads the reader's lines for `seconds`.
void collect(Process& reader, double seconds, std::vector<Read>* reads) {
  const long long until = monotonicNs() + static_cast<long long>(seconds * 1e9);
  std::string line;
  while (monotonicNs() < until && reader.readLine(&line, 0.5)) {
    Read r{};
    if (parseRead(line, &r)) reads->push_back(r);
  }
}

// The writer's newest number at `t`, from its log of writes.
long newestAt(const std::vector<std::pair<long, long long>>& writes, long long t) {
  long newest = 0;
  for (const auto& w : writes)
    if (w.second <= t) newest = std::max(newest, w.first);
  return newest;
}

}  // namespace

TEST(RemoteStall, AResumedReaderGetsTheNewestInOrderAndTheWriterStaysBounded) {
  Peers d;
  auto writer = d.start("Counter", "CounterManager", d.writerLog);
  auto reader = d.start("Recorder", "RecorderManager");
  ASSERT_EQ(d.ctl({"wait", "10", "Counter0", "Recorder0"}), 0);
  std::string out;
  ASSERT_EQ(d.ctl({"connect", "Counter0.out", "Recorder0.in"}, &out), 0) << out;
  EXPECT_EQ(out.compare(0, 6, "remote"), 0) << out;
  ASSERT_EQ(d.ctl({"activate", "Recorder0", "Counter0"}, &out), 0) << out;

  std::vector<Read> reads;
  collect(*reader, 1.5, &reads);
  ASSERT_GT(reads.size(), 100u);
  const int threadsBefore = threadsOf(writer->pid());

  reader->signal(SIGSTOP);
  // The stop takes effect a little later; what arrived until then is the
  // reader's as much as anything before.
  ASSERT_TRUE(waitUntilStopped(reader->pid()));
  const long long stoppedAt = monotonicNs();
  int threadsMax = threadsBefore;
  for (int i = 0; i < 50; ++i) {  // 5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    threadsMax = std::max(threadsMax, threadsOf(writer->pid()));
  }
  const size_t readBeforeStop = reads.size();
  const long long resumedAt = monotonicNs();
  reader->signal(SIGCONT);
  collect(*reader, 2.0, &reads);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    threadsMax = std::max(threadsMax, threadsOf(writer->pid()));
  }
  ASSERT_EQ(d.ctl({"deactivate", "Counter0"}), 0);

  // Never out of order, across the stop.
  for (size_t i = 1; i < reads.size(); ++i) ASSERT_GT(reads[i].number, reads[i - 1].number) << "read " << i;

  // After the resume: a sample that had arrived before the stop may still
  // be read first (it was the newest the port had); what the transport
  // brings after that is the writer's newest, not what waited.
  std::vector<std::pair<long, long long>> writes;
  {
    std::ifstream log(d.writerLog);
    std::string word;
    long n;
    long long t;
    std::string line;
    while (std::getline(log, line)) {
      std::istringstream in(line);
      if ((in >> word >> n >> t) && word == "wrote") writes.emplace_back(n, t);
    }
  }
  ASSERT_GT(writes.size(), 1000u);
  // The stalled peer never held the writer up: it wrote on through the
  // stop at much the rate it had before. (A rate, not a count: on a loaded
  // machine a 1 kHz context keeps its period only roughly, before and after.)
  long long firstWrite = writes.front().second;
  size_t writesBefore = 0, writesDuring = 0;
  for (const auto& w : writes) {
    firstWrite = std::min(firstWrite, w.second);
    if (w.second < stoppedAt)
      ++writesBefore;
    else if (w.second < resumedAt)
      ++writesDuring;
  }
  ASSERT_GT(stoppedAt, firstWrite);
  const double rateBefore = writesBefore / ((stoppedAt - firstWrite) / 1e9);
  const double rateDuring = writesDuring / ((resumedAt - stoppedAt) / 1e9);
  EXPECT_GE(rateDuring, 0.5 * rateBefore) << rateBefore << " writes/s before the stop, " << rateDuring << " during it";
  size_t first = readBeforeStop;
  ASSERT_LT(first, reads.size()) << "nothing read after the resume";
  while (first < reads.size() && reads[first].readAt < resumedAt) ++first;
  size_t arrivedBefore = 0;
  while (first < reads.size() && reads[first].stamp < stoppedAt) {
    ++first;
    ++arrivedBefore;
  }
  // At most the one the state port held and one an ORB thread was handing
  // over when the stop came.
  EXPECT_LE(arrivedBefore, 2u);
  ASSERT_LT(first, reads.size());
  const Read& r = reads[first];
  const long behind = newestAt(writes, r.readAt) - r.number;
  std::printf(
      "first read after the resume: %ld, %ld behind the writer's newest, %.1f ms after the resume;"
      " %zu read first had arrived before the stop; writer threads %d before, at most %d\n",
      r.number, behind, (r.readAt - resumedAt) / 1e6, arrivedBefore, threadsBefore, threadsMax);
  EXPECT_LE(behind, kSanitized ? 20 : 2);
  EXPECT_GE(r.stamp, resumedAt - 50000000LL);  // written around the resume, not while stopped
  // One sender thread per connection; the ORB may open a probe's
  // connection or two, never one per sample.
  EXPECT_LE(threadsMax, threadsBefore + 3);

  ASSERT_EQ(d.ctl({"shutdown", "RecorderManager"}), 0);
  EXPECT_EQ(reader->wait(10), 0);
}

TEST(RemoteStall, ConnectionBookkeepingThroughTheControlTool) {
  Peers d;
  auto both = d.start("Counter,Recorder", "BothManager");
  auto far = d.start("Counter?instance_name=Far0", "FarManager");
  ASSERT_EQ(d.ctl({"wait", "10", "Counter0", "Recorder0", "Far0"}), 0);
  std::string out;

  // Ports of one process connect in-process, even through the tool.
  ASSERT_EQ(d.ctl({"connect", "Counter0.out", "Recorder0.in"}, &out), 0) << out;
  EXPECT_EQ(out.compare(0, 5, "local"), 0) << out;
  // A second connection between the same ports is refused.
  EXPECT_EQ(d.ctl({"connect", "Counter0.out", "Recorder0.in"}, &out), 1);
  EXPECT_NE(out.find("is already connected to Recorder0.in"), std::string::npos) << out;

  ASSERT_EQ(d.ctl({"connect", "Far0.out", "Recorder0.in"}, &out), 0) << out;
  EXPECT_EQ(out.compare(0, 6, "remote"), 0) << out;
  EXPECT_EQ(d.ctl({"connect", "Far0.out", "Recorder0.in"}, &out), 1);
  EXPECT_NE(out.find("is already connected to Recorder0.in"), std::string::npos) << out;
  ASSERT_EQ(d.ctl({"ports", "Recorder0"}, &out), 0);
  EXPECT_NE(out.find("in in TimedLongSeq connections:2"), std::string::npos) << out;

  // The far writer's process dies: the reader stops counting it.
  far->signal(SIGKILL);
  far->wait(5);
  bool dropped = false;
  for (int i = 0; i < 150 && !dropped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.ctl({"ports", "Recorder0"}, &out);
    dropped = out.find("in in TimedLongSeq connections:1") != std::string::npos;
  }
  EXPECT_TRUE(dropped) << out;
}

// A stream's reader stopped for 5 s while the writer writes at 100 Hz: the
// writer holds what the in-port holds and loses the rest, and says so: one
// warning when the loss begins, the count when the reader answers again,
// and the count in the control tool's listing. Every sample is read or
// counted lost, and what is read is in order.
TEST(RemoteStall, AStreamLosesAtTheWriterWhileItsReaderIsStoppedAndSaysHowMany) {
  Peers d;
  auto writer = d.start("Counter", "CounterManager", d.writerLog, "100");
  auto reader = d.start("Recorder?inport.in.buffer_length=64", "RecorderManager");
  ASSERT_EQ(d.ctl({"wait", "10", "Counter0", "Recorder0"}), 0);
  std::string out;
  ASSERT_EQ(d.ctl({"connect", "Counter0.out", "Recorder0.in"}, &out), 0) << out;
  ASSERT_EQ(d.ctl({"activate", "Recorder0", "Counter0"}, &out), 0) << out;
  std::vector<Read> reads;
  collect(*reader, 1.0, &reads);
  ASSERT_GT(reads.size(), 50u);

  reader->signal(SIGSTOP);
  ASSERT_TRUE(waitUntilStopped(reader->pid()));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  reader->signal(SIGCONT);
  collect(*reader, 2.0, &reads);
  ASSERT_EQ(d.ctl({"deactivate", "Counter0"}), 0);
  collect(*reader, 1.0, &reads);
  std::string writerPorts, readerPorts;
  ASSERT_EQ(d.ctl({"ports", "Counter0"}, &writerPorts), 0);
  ASSERT_EQ(d.ctl({"ports", "Recorder0"}, &readerPorts), 0);
  const WriterLog log = readWriterLog(d.writerLog);

  for (size_t i = 1; i < reads.size(); ++i) ASSERT_GT(reads[i].number, reads[i - 1].number) << "read " << i;
  const long long lost = countAfter(writerPorts, "overflow", "Recorder0.in");
  const long long failed = countAfter(writerPorts, "failed", "Recorder0.in");
  const long long lostAtReader = countAfter(readerPorts, "overflow");
  std::printf("%ld written, %zu read, %lld lost at the writer (%lld failed), %lld at the reader\n%s%s", log.lastWritten,
              reads.size(), lost, failed, lostAtReader, writerPorts.c_str(), readerPorts.c_str());
  // About 500 written while stopped; the in-port's 64 wait, the rest are lost.
  EXPECT_GT(lost, 300);
  EXPECT_EQ(static_cast<long long>(reads.size()) + lost + failed + lostAtReader, log.lastWritten);
  size_t warnings = 0, summaries = 0;
  for (const auto& line : log.lines) {
    if (line.find("samples wait for the in-port, as many as it holds; the oldest are dropped") != std::string::npos)
      ++warnings;
    if (line.find("answers again; " + std::to_string(lost) + " samples were dropped at this end meanwhile") !=
        std::string::npos)
      ++summaries;
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(summaries, 1u);
}
