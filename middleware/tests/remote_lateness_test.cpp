// The in-port end of the remote transport: when a call counts as late
// whatever the two hosts' clocks do, and what becomes of every sample it
// refuses (the answer, the counts, one line per run of refusals).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BasicTypes.hh"
#include "remote/Lateness.h"
#include "remote/Servants.h"
#include "rtc/Cdr.h"
#include "rtc/InPort.h"
#include "rtc/testing/Harness.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;

// Calls every `periodNs` of our clock for `durationNs`, each arriving
// `transitNs` after it was made, stamped by a writer's clock that runs at
// `rate` times ours and reads `offsetNs` more; counts the calls judged late.
struct Writer {
  double rate;
  int64_t offsetNs;
  int64_t periodNs;
  int64_t transitNs = 200000;
};

int lateCalls(RTC::Lateness& gauge, const Writer& w, int64_t fromNs, int64_t durationNs) {
  int late = 0;
  for (int64_t t = fromNs; t < fromNs + durationNs; t += w.periodNs) {
    const int64_t sent = static_cast<int64_t>(std::llround(static_cast<double>(t) * w.rate)) + w.offsetNs;
    late += gauge.late(t + w.transitNs, sent) ? 1 : 0;
  }
  return late;
}

}  // namespace

TEST(Lateness, NoOffsetOrDriftWithinTheAllowanceMakesACallLate) {
  const int64_t start = 1000 * kSecond;  // our clock's reading when the writer attaches
  const std::vector<Writer> writers = {
      {1.0, 0, kMs},
      {1.0, 10 * kSecond, kMs},
      {1.0, -10 * kSecond, kMs},
      {1.0, -start - 3000 * kSecond, kMs},  // a writer's clock behind ours by more than ours has run
      {0.999, 0, kMs},                      // 0.1 % slow: the old rule refused every call after 20 s
      {0.999, 10 * kSecond, 5 * kMs},
      {0.95, 0, kMs},  // 5 % slow
      {0.92, 0, 2 * kSecond},
      {1.001, 0, kMs},  // fast
      {1.10, -10 * kSecond, 20 * kMs},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE("rate " + std::to_string(w.rate) + ", offset " + std::to_string(w.offsetNs / kMs) + " ms, period " +
                 std::to_string(w.periodNs / kMs) + " ms");
    RTC::Lateness gauge(20 * kMs);
    EXPECT_EQ(lateCalls(gauge, w, start, 120 * kSecond), 0);
  }
}

TEST(Lateness, ACallThatWaitedThroughAStallIsLateAndTheNextOneIsNot) {
  struct Case {
    const char* name;
    Writer writer;
    int64_t stallNs;
    bool late;
  };
  const std::vector<Case> cases = {
      {"5 s stall, 1 kHz writer", {1.0, 0, kMs}, 5 * kSecond, true},
      {"5 s stall, writer 10 s ahead and 0.1 % slow", {0.999, 10 * kSecond, kMs}, 5 * kSecond, true},
      {"50 ms stall, 100 Hz writer", {1.0, -10 * kSecond, 10 * kMs}, 50 * kMs, true},
      {"10 ms wait, within the timeout", {1.0, 0, kMs}, 10 * kMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTC::Lateness gauge(20 * kMs);
    const int64_t start = 1000 * kSecond;
    ASSERT_EQ(lateCalls(gauge, c.writer, start, 10 * kSecond), 0);
    // The call made next waits in this process's socket through the stall.
    const int64_t madeAt = start + 10 * kSecond;
    const int64_t sent =
        static_cast<int64_t>(std::llround(static_cast<double>(madeAt) * c.writer.rate)) + c.writer.offsetNs;
    EXPECT_EQ(gauge.late(madeAt + c.writer.transitNs + c.stallNs, sent), c.late);
    if (c.late) {
      EXPECT_GT(gauge.lastExcessNs(), c.stallNs - 20 * kMs);
    }
    // What the writer sends once it hears from this end again is on time.
    EXPECT_EQ(lateCalls(gauge, c.writer, madeAt + c.stallNs + 2 * kMs, 10 * kSecond), 0);
  }
}

TEST(Lateness, DriftPastTheAllowanceCostsSingleCallsNeverARun) {
  RTC::Lateness gauge(20 * kMs);
  const Writer w{0.7, 0, kMs};  // 30 % slow
  int late = 0;
  bool previousLate = false;
  for (int64_t t = kSecond; t < 61 * kSecond; t += w.periodNs) {
    const bool isLate =
        gauge.late(t + w.transitNs, static_cast<int64_t>(std::llround(static_cast<double>(t) * w.rate)));
    EXPECT_FALSE(isLate && previousLate) << "at " << t / kMs << " ms";
    previousLate = isLate;
    late += isLate ? 1 : 0;
  }
  EXPECT_LT(late, 60000 / 50);  // at most one call in 50
}

TEST(Lateness, ExtremeTimesFromTheWireNeitherOverflowNorSpoilLaterCalls) {
  const int64_t extremes[] = {INT64_MIN, INT64_MAX, 0, -1, INT64_MIN + 1};
  for (int64_t first : extremes) {
    for (int64_t second : extremes) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      RTC::Lateness gauge(20 * kMs);
      gauge.late(INT64_MAX, first);
      gauge.late(0, second);
      gauge.late(INT64_MIN, first);
      // A writer with sane times afterwards: at most its first call late.
      RTC::Lateness fresh = gauge;
      EXPECT_LE(lateCalls(fresh, Writer{1.0, 10 * kSecond, kMs}, 1000 * kSecond, kSecond), 1);
    }
  }
}

namespace {

using RTC::testing::LogCapture;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An in-port behind its endpoint, called as the ORB calls it.
struct Endpoint {
  RTC::TimedLongSeq value{};
  RTC::InPort<RTC::TimedLongSeq> in{"in", value, RTC::InPortKind::Stream};
  RTC::InPortEndpointImpl* servant = new RTC::InPortEndpointImpl(in.sink(), in.repositoryId(), "Reader0", "in");
  ~Endpoint() { servant->_remove_ref(); }

  uint64_t attach(const char* name) {
    CORBA::ULong capacity = 0;
    return servant->attach(20, name, capacity);
  }
  RtcRemote::Delivery put(uint64_t writer, uint64_t seq, int64_t sentNs, std::vector<uint8_t> bytes) {
    RtcRemote::Bytes sample(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                            bytes.data(), false);
    return servant->put(writer, seq, sentNs, true, sample);
  }
  static std::vector<uint8_t> sample(long n) {
    RTC::TimedLongSeq v{};
    v.data.length(1);
    v.data[0] = static_cast<CORBA::Long>(n);
    return RTC::encodeSample(v, true);
  }
};

size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace

// The sample whose send time is the least a long long holds: the reader's
// build with sanitizers died of the overflow, the others refused every
// later sample of that writer.
TEST(RemoteEndpoint, ASendTimeOfTheLeastLongLongIsTakenAndSoAreTheSamplesAfterIt) {
  Endpoint e;
  const uint64_t w = e.attach("Far0.out");
  EXPECT_EQ(e.put(w, 1, INT64_MIN, Endpoint::sample(1)), RtcRemote::TAKEN);
  for (uint64_t seq = 2; seq <= 20; ++seq) EXPECT_EQ(e.put(w, seq, nowNs(), Endpoint::sample(seq)), RtcRemote::TAKEN);
  EXPECT_EQ(e.put(w, 21, INT64_MAX, Endpoint::sample(21)), RtcRemote::TAKEN);
  EXPECT_EQ(e.in.unreadCount(), 21u);
  EXPECT_EQ(e.in.lateCount(), 0u);
}

TEST(RemoteEndpoint, EveryRefusalIsAnsweredCountedAndLoggedOncePerRun) {
  LogCapture log(RTC::Logger::INFO);
  Endpoint e;
  const uint64_t w = e.attach("Far0.out");
  uint64_t seq = 0;
  auto good = [&] {
    const uint64_t next = ++seq;
    return e.put(w, next, nowNs(), Endpoint::sample(static_cast<long>(next)));
  };
  ASSERT_EQ(good(), RtcRemote::TAKEN);

  // A valid sample followed by stray bytes, three times; then after a
  // sample taken, once more: two runs.
  std::vector<uint8_t> trailing = Endpoint::sample(7);
  trailing.resize(trailing.size() + 100, 0xab);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.put(w, ++seq, nowNs(), trailing), RtcRemote::UNDECODABLE);
  ASSERT_EQ(good(), RtcRemote::TAKEN);
  EXPECT_EQ(e.put(w, ++seq, nowNs(), trailing), RtcRemote::UNDECODABLE);
  // Truncated: no run of its own kind ended, so no new line.
  const std::vector<uint8_t> whole = Endpoint::sample(8);
  EXPECT_EQ(e.put(w, ++seq, nowNs(), std::vector<uint8_t>(whole.begin(), whole.end() - 1)), RtcRemote::UNDECODABLE);

  // Made 5 s before it arrives, as behind a stopped reader: late, twice in
  // a run (the second made 5 s before the first).
  ASSERT_EQ(good(), RtcRemote::TAKEN);
  EXPECT_EQ(e.put(w, ++seq, nowNs() - 5 * kSecond, Endpoint::sample(9)), RtcRemote::LATE);
  EXPECT_EQ(e.put(w, ++seq, nowNs() - 10 * kSecond, Endpoint::sample(10)), RtcRemote::LATE);
  ASSERT_EQ(good(), RtcRemote::TAKEN);

  // Not newer than the last taken.
  EXPECT_EQ(e.put(w, seq, nowNs(), Endpoint::sample(11)), RtcRemote::NOT_NEWER);
  // Unknown writers.
  EXPECT_EQ(e.put(w + 100, 1, nowNs(), Endpoint::sample(12)), RtcRemote::UNKNOWN);

  EXPECT_EQ(e.in.decodeFailureCount(), 5u);
  EXPECT_EQ(e.in.lateCount(), 2u);
  EXPECT_EQ(e.in.staleCount(), 1u);
  EXPECT_EQ(e.in.unreadCount(), 4u);
  const auto warnings = log.messages(RTC::Logger::WARN);
  EXPECT_EQ(countContaining(warnings, "in-port in: a sample of Far0.out (116 bytes) does not decode"), 2u);
  EXPECT_EQ(countContaining(warnings, "in-port in: a sample of Far0.out came "), 1u);
  EXPECT_EQ(warnings.size(), 3u);

  // The listing: the writer with its counts, and the port's totals.
  const auto listed = e.servant->writers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].peer, std::to_string(w) + " Far0.out");
  EXPECT_EQ(listed[0].counts, "taken:4 late:2 stale:1 undecodable:5");
  EXPECT_EQ(e.in.sink()->counts(), "overflow:0 stale:1 late:2 undecodable:5");
}
