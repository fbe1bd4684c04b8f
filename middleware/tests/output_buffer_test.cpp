// The bounded output: a sink that does not take lines never holds the
// writer, what does not fit is counted exactly and reported once where it
// is missing, and a log file stays within its bound without losing a line
// that fitted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/Logger.h"
#include "rtc/OutputBuffer.h"
#include "rtc/ProcessOutput.h"
#include "support/temp_folder.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Takes a line only when allowed to: each write waits for a permit.
class GateSink : public RTC::OutputSink {
 public:
  bool write(const std::string& line) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_attempts;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open || m_permits > 0; });
    if (!m_open) --m_permits;
    m_lines.push_back(line);
    m_changed.notify_all();
    return true;
  }
  std::string ownLine(const std::string& text) override { return "NOTICE " + text + "\n"; }

  void allow(int lines) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_permits += lines;
    m_changed.notify_all();
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Until `n` writes have begun (the last of them maybe waiting).
  bool waitForAttempts(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_attempts >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_attempts = 0;
  int m_permits = 0;
  bool m_open = false;
  std::vector<std::string> m_lines;
};

std::string line(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "line %02d\n", i);  // 8 bytes each
  return text;
}

std::string notice(uint64_t count) { return "NOTICE " + RTC::OutputBuffer::droppedText(count) + "\n"; }

TEST(OutputBuffer, ASinkThatBlocksHoldsNoWriterAndEachGapIsCountedExactlyOnce) {
  auto sink = std::make_shared<GateSink>();
  RTC::OutputBuffer buffer(sink, 10 * line(0).size());
  // Every push, timed: none waits for more than the queue's lock.
  Clock::duration longest{};
  auto push = [&](int i) {
    const Clock::time_point start = Clock::now();
    const bool queued = buffer.push(line(i));
    longest = std::max(longest, Clock::now() - start);
    return queued;
  };

  ASSERT_TRUE(push(0));
  ASSERT_TRUE(sink->waitForAttempts(1));  // line 0 is with the sink, which does not take it
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(push(i)) << i;
  for (int i = 11; i <= 15; ++i) EXPECT_FALSE(push(i)) << i;
  EXPECT_EQ(buffer.dropped(), 5u);

  // The sink takes three lines (0, 1, 2) and blocks on line 3: room for
  // three more, then the queue is full again.
  sink->allow(3);
  ASSERT_TRUE(sink->waitForAttempts(4));
  for (int i = 16; i <= 18; ++i) EXPECT_TRUE(push(i)) << i;
  EXPECT_FALSE(push(19));
  EXPECT_EQ(buffer.dropped(), 6u);
  EXPECT_EQ(sink->lines().size(), 3u) << "the sink still blocks";
  EXPECT_LT(longest, milliseconds(kSanitized ? 200 : 50));

  sink->open();
  EXPECT_TRUE(buffer.flush(milliseconds(2000), milliseconds(10000)));
  std::vector<std::string> expected;
  for (int i = 0; i <= 10; ++i) expected.push_back(line(i));
  expected.push_back(notice(5));  // where lines 11 to 15 are missing
  for (int i = 16; i <= 18; ++i) expected.push_back(line(i));
  expected.push_back(notice(1));  // line 19, said once the output flows again
  EXPECT_EQ(sink->lines(), expected);

  // Reported once: later lines bring no further count.
  EXPECT_TRUE(buffer.push(line(20)));
  EXPECT_TRUE(buffer.flush(milliseconds(2000), milliseconds(10000)));
  expected.push_back(line(20));
  EXPECT_EQ(sink->lines(), expected);
  EXPECT_EQ(buffer.dropped(), 6u);
}

TEST(OutputBuffer, AFlushGivesUpOnASinkThatTakesNothing) {
  auto sink = std::make_shared<GateSink>();
  RTC::OutputBuffer buffer(sink);
  ASSERT_TRUE(buffer.push(line(0)));
  ASSERT_TRUE(sink->waitForAttempts(1));
  ASSERT_TRUE(buffer.push(line(1)));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(buffer.flush(milliseconds(200), milliseconds(10000)));
  const Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(kSanitized ? 3000 : 1000));
  sink->open();  // the buffer writes out what it holds before it goes
}

std::vector<std::string> fileLines(const std::string& path) {
  std::istringstream in(support::readFile(path));
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
  return out;
}

TEST(FileSink, MovesTheFileAsideAtItsBoundAndLosesNoLineThatFitted) {
  support::TempFolder folder("rtc-file-sink-");
  const std::string path = folder.file("run.log");
  const std::string previous = path + ".1";
  support::writeFile(path, "earlier run\n");
  constexpr uint64_t kBound = 1000;
  auto sink = std::make_shared<RTC::FileSink>(path, kBound, [](const std::string& t) { return "LOG " + t + "\n"; });
  ASSERT_TRUE(sink->isOpen());
  auto numbered = [](int i) { return "a line of the run, number " + std::to_string(1000 + i) + "\n"; };
  const int fitting = static_cast<int>((kBound - 12) / numbered(0).size());

  {
    RTC::OutputBuffer buffer(sink);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(buffer.push(numbered(i)));
    ASSERT_TRUE(buffer.flush(milliseconds(2000), milliseconds(10000)));
  }
  // The earlier content counts toward the bound; the line that does not
  // fit starts the file again.
  std::vector<std::string> expected = {"earlier run\n"};
  for (int i = 0; i < fitting; ++i) expected.push_back(numbered(i));
  EXPECT_EQ(fileLines(previous), expected);
  std::vector<std::string> now = fileLines(path);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(now[0].compare(0, 4, "LOG "), 0) << now[0];
  EXPECT_NE(now[0].find("the lines before this one are in " + previous), std::string::npos) << now[0];
  expected.clear();
  for (int i = fitting; i < 40; ++i) expected.push_back(numbered(i));
  EXPECT_EQ(std::vector<std::string>(now.begin() + 1, now.end()), expected);

  // A long run: two files, neither past the bound, the newest lines last.
  {
    RTC::OutputBuffer buffer(sink);
    for (int i = 40; i < 400; ++i) ASSERT_TRUE(buffer.push(numbered(i)));
    ASSERT_TRUE(buffer.flush(milliseconds(2000), milliseconds(10000)));
  }
  EXPECT_LE(support::readFile(path).size(), kBound);
  EXPECT_LE(support::readFile(previous).size(), kBound);
  now = fileLines(path);
  EXPECT_EQ(now.back(), numbered(399));
  // The older file ends where the newer one begins.
  EXPECT_EQ(fileLines(previous).back(), numbered(std::stoi(now[1].substr(26)) - 1000 - 1));
}

// A program's output through the process's buffers, in a child process:
// it prints and logs on one thread with its standard output and error one
// pipe.
struct Child {
  pid_t pid;
  int out;  // the read end of the child's output
};

// The child prints `lines` lines (odd ones through the logger) and ends
// normally; it reports, on its last line or through its status, whether
// any line took it longer than the bound.
Child printInChild(int lines) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 1);
    dup2(p[1], 2);
    close(p[1]);
    RTC::ProcessOutput::install();
    RTC::Logger log("child");
    Clock::duration longest{};
    for (int i = 0; i < lines; ++i) {
      const Clock::time_point start = Clock::now();
      if (i % 2 == 0)
        std::printf("printed %d\n", i);
      else
        log.info("logged %d", i);
      longest = std::max(longest, Clock::now() - start);
    }
    std::exit(longest < milliseconds(kSanitized ? 200 : 50) ? 0 : 3);
  }
  close(p[1]);
  return Child{pid, p[0]};
}

std::string readAll(int fd) {
  std::string out;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  close(fd);
  return out;
}

TEST(ProcessOutput, AtANormalExitEveryLineIsOutInOrder) {
  const Child child = printInChild(20000);
  const std::string out = readAll(child.out);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream in(out);
  int next = 0;
  for (std::string l; std::getline(in, l); ++next) {
    const std::string want =
        next % 2 == 0 ? "printed " + std::to_string(next) : ": child: logged " + std::to_string(next);
    ASSERT_NE(l.find(want), std::string::npos) << "line " << next << ": " << l;
  }
  EXPECT_EQ(next, 20000);
}

TEST(ProcessOutput, AnOutputNobodyReadsHoldsNeitherThePrintsNorTheExit) {
  const Child child = printInChild(200000);
  // Nobody reads until the child has ended.
  int status = 0;
  const Clock::time_point start = Clock::now();
  pid_t ended = 0;
  while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(20))
    usleep(10000);
  const Clock::duration took = Clock::now() - start;
  if (ended == 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  ASSERT_EQ(ended, child.pid) << "the child did not end with its output unread";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a print or log line waited: status " << status;
  EXPECT_LT(took, std::chrono::seconds(kSanitized ? 15 : 5));
  // What reached the pipe is the beginning, in order.
  std::istringstream in(readAll(child.out));
  int next = 0;
  for (std::string l; std::getline(in, l) && !in.eof(); ++next)
    ASSERT_NE(l.find(std::to_string(next)), std::string::npos) << "line " << next << ": " << l;
  EXPECT_GT(next, 100);
}

}  // namespace
