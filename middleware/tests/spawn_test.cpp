/*
 * Starts real system programs through RTC::spawnProgram and checks what its options change in the
 * child. Tests that judge a child by its output go through run, which collects both streams and
 * the wait status in an Outcome; childMask builds on run to read a child's signal masks. The two
 * tests with a sleeping child call spawnProgram directly, because they must signal the child while
 * it is still running. Changes to this process's signal handling or descriptors are undone before
 * a test ends, since later children would inherit them.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtc/Process.h"
#include "rtc/Spawn.h"

using RTC::SpawnOptions;

namespace {

std::string readAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  return text;
}

struct Outcome {
  // Stays -1 when spawnProgram returned no child; status then stays -1 too, because there is
  // nothing to wait for.
  pid_t pid = -1;
  std::string error;  // from spawnProgram
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with its output and error in pipes, to its end.
Outcome run(const std::string& program, const std::vector<std::string>& argv, SpawnOptions options) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the new program, apart from the two handed over as
  // its output and error.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  options.stdoutFd = out[1];
  options.stderrFd = err[1];
  Outcome r;
  const auto child = RTC::spawnProgram(program, argv, options);
  r.pid = child ? child.value() : -1;
  r.error = child.error();
  // The parent's write ends must be closed before reading: a pipe reports its end only when no
  // writer is left, so readAll would otherwise block for good.
  close(out[1]);
  close(err[1]);
  r.out = readAll(out[0]);
  r.err = readAll(err[0]);
  close(out[0]);
  close(err[0]);
  if (r.pid > 0) {
    EXPECT_TRUE(RTC::waitChild(r.pid, &r.status));
  }
  return r;
}

// A signal mask ("SigIgn", "SigBlk") of the child, from its /proc/self/status.
unsigned long long childMask(const std::string& key, const SpawnOptions& options) {
  const std::string status = run("/bin/cat", {"cat", "/proc/self/status"}, options).out;
  const size_t at = status.find("\n" + key + ":\t");
  EXPECT_NE(at, std::string::npos) << status;
  if (at == std::string::npos) return 0;
  // Skips the newline, the key, the colon and the tab: 6 + 3 = 9 characters for "SigIgn". The 16
  // characters after them are the mask in hexadecimal.
  return std::stoull(status.substr(at + key.size() + 3, 16), nullptr, 16);
}

// Signal n is bit n - 1 of a /proc mask, so signal 1 gives 0x1 and signal 13 gives 0x1000.
unsigned long long bit(int signal) { return 1ull << (signal - 1); }

}  // namespace

TEST(Spawn, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  Outcome r = run("/bin/echo", {"echo", "a;b", "$(id)", "*", "x > y"}, SpawnOptions());
  ASSERT_GT(r.pid, 0) << r.error;
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  EXPECT_EQ(r.out, "a;b $(id) * x > y\n");
}

TEST(Spawn, StandardInputFromAPipe) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(write(in[1], "to cat\n", 7), 7);
  close(in[1]);
  SpawnOptions options;
  options.stdinFd = in[0];
  Outcome r = run("/bin/cat", {"cat"}, options);
  close(in[0]);
  EXPECT_EQ(r.out, "to cat\n");
}

TEST(Spawn, AProgramThatCannotBeRun) {
  // The expected result follows from the two flags. With awaitExec the failure comes back as an
  // error and no pid; without it a child exists and ends with status 127, writing a line only if
  // told to.
  struct Case {
    const char* what;
    std::string program;
    bool awaitExec, tell;
    bool started;
    std::string err;
  } cases[] = {
      {"awaited: no child is left", "/nonexistent/program", true, false, false, ""},
      {"told on its standard error", "/nonexistent/program", false, true, true,
       "tool: cannot run /nonexistent/program: No such file or directory\n"},
      {"silent", "/nonexistent/program", false, false, true, ""},
      {"a bare name is no path", "echo", true, false, false, ""},
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.awaitExec = c.awaitExec;
    options.tellExecFailure = c.tell;
    options.failurePrefix = "tool: ";
    Outcome r = run(c.program, {"program"}, options);
    EXPECT_EQ(r.pid > 0, c.started) << c.what;
    if (c.started) {
      EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 127) << c.what;
    } else {
      EXPECT_EQ(r.error, "No such file or directory") << c.what;
      // With -1, waitpid fails only when this process has no children at all, so a child left
      // unreaped by an earlier case or test would show up here too.
      EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.what;  // reaped
    }
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // The same bare name that failed in the table is found once searchPath is set.
  SpawnOptions path;
  path.searchPath = true;
  path.awaitExec = true;
  EXPECT_EQ(run("echo", {"echo", "found"}, path).out, "found\n");

  EXPECT_EQ(RTC::spawnProgram("", {}, SpawnOptions()).error(), "no program to run");
  EXPECT_THROW(RTC::Process(std::vector<std::string>{}), std::runtime_error);
}

TEST(Spawn, OnlyTheStandardDescriptorsWhenAsked) {
  // A descriptor of ours without close-on-exec.
  const int leaked = 100;
  // dup2 gives the copy no close-on-exec flag, so descriptor 100 survives an exec unless the spawn
  // closes it.
  ASSERT_EQ(dup2(STDERR_FILENO, leaked), leaked);
  SpawnOptions closing;
  closing.closeOtherFds = true;
  const std::string all = run("/bin/ls", {"ls", "/proc/self/fd"}, SpawnOptions()).out;
  const std::string closed = run("/bin/ls", {"ls", "/proc/self/fd"}, closing).out;
  close(leaked);
  // ls writes one name per line into a pipe, sorted, so 100 comes after 1 and has a newline on
  // both sides.
  EXPECT_NE(all.find("\n100\n"), std::string::npos) << all;
  EXPECT_EQ(closed.find("\n100\n"), std::string::npos) << closed;
}

TEST(Spawn, StandardSignalsWhenAsked) {
  struct sigaction ignore {
  }, before;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Both an ignored signal and a blocked one pass through fork and exec, so a plain spawn must
  // show them and standardSignals must clear them.
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  sigset_t usr1, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);

  SpawnOptions standard;
  standard.standardSignals = true;
  // All four children are made before the mask and the SIGPIPE action are restored, because a
  // child takes the state its parent has when it is spawned.
  const unsigned long long inheritedIgnored = childMask("SigIgn", SpawnOptions());
  const unsigned long long inheritedBlocked = childMask("SigBlk", SpawnOptions());
  const unsigned long long resetIgnored = childMask("SigIgn", standard);
  const unsigned long long resetBlocked = childMask("SigBlk", standard);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGPIPE, &before, nullptr);

  EXPECT_TRUE(inheritedIgnored & bit(SIGPIPE));
  EXPECT_TRUE(inheritedBlocked & bit(SIGUSR1));
  EXPECT_FALSE(resetIgnored & bit(SIGPIPE));
  EXPECT_EQ(resetBlocked, 0u);
}

namespace {
// Volatile sig_atomic_t is the type that a handler may write and ordinary code may read.
volatile sig_atomic_t termsTaken = 0;
void takeTerm(int) { termsTaken = termsTaken + 1; }
}  // namespace

// A parent that handles SIGTERM itself stops a child it has just made: the
// signal may reach the child before its exec, and must not go to the
// child's copy of the parent's handler.
TEST(Spawn, ASigtermSentAtOnceEndsTheChildThoughTheParentHandlesIt) {
  struct sigaction handle {
  }, before;
  handle.sa_handler = takeTerm;
  sigemptyset(&handle.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &handle, &before), 0);
  // Each child ends by SIGTERM, or the round that failed.
  int failedRound = -1;
  int status = 0;
  // One round can miss the short window between the child's creation and its exec, so the race is
  // run up to 20 times, stopping at the first failure.
  for (int round = 0; round < 20 && failedRound < 0; ++round) {
    const auto child = RTC::spawnProgram("/bin/sleep", {"sleep", "30"}, SpawnOptions());
    ASSERT_TRUE(child) << child.error();
    kill(child.value(), SIGTERM);
    pid_t ended = 0;
    // Polls for about a second (500 x 2 ms), far less than the 30 s sleep, so a child that lost
    // the signal is noticed rather than waited out.
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = waitpid(child.value(), &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended == 0) {
      kill(child.value(), SIGKILL);
      RTC::waitChild(child.value());
    }
    if (ended != child.value() || !WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) failedRound = round;
  }
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_EQ(failedRound, -1) << "that child ran on after SIGTERM, or ended otherwise (status " << status << ")";
  EXPECT_EQ(termsTaken, 0);
}

TEST(Spawn, AGroupOfItsOwnAndAWaitOnlyForThatChild) {
  SpawnOptions options;
  options.ownProcessGroup = true;
  const auto child = RTC::spawnProgram("/bin/sleep", {"sleep", "30"}, options);
  ASSERT_TRUE(child) << child.error();
  const pid_t pid = child.value();
  bool own = false;
  // The group may be set only after spawnProgram has returned, so this polls for up to about a
  // second (200 x 5 ms).
  for (int i = 0; i < 200 && !own; ++i) {
    own = getpgid(pid) == pid;
    if (!own) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(own);
  // Never "any child": the sleeping child is not taken.
  EXPECT_FALSE(RTC::waitChild(-1));
  // To waitpid, 0 means any child in the caller's own group and -1 any child; waitChild must
  // refuse both.
  EXPECT_FALSE(RTC::waitChild(0));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_TRUE(RTC::waitChild(pid, &status));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(RTC::waitChild(pid));  // no longer ours
}
