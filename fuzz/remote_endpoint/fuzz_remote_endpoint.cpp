// The in-port end of the remote transport as peers drive it: writers that
// attach and detach, and put, post, ping and confirm with arbitrary writer
// numbers, sequence numbers, send times (the least and the most a long long
// holds included) and bytes, in the order the input gives. Then the
// lateness rule alone, with arbitrary clocks.
//
// Checked against a model of what each writer had taken: a sample is taken
// only from an attached writer and only when newer than its last; every
// refusal is answered with its kind and counted once, by the port and for
// its writer; confirm gives the last taken. A writer whose clock has any
// offset and runs at most the allowance slower than ours, its calls
// delayed by less than its timeout, never has a call judged late.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BasicTypes.hh"
#include "fuzz_check.h"
#include "remote/Lateness.h"
#include "remote/Servants.h"
#include "rtc/Cdr.h"
#include "rtc/InPort.h"
#include "rtc/Logger.h"

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Endpoint {
  RTC::TimedLongSeq value{};
  RTC::InPort<RTC::TimedLongSeq> in{"in", value, RTC::InPortKind::Stream};
  RTC::InPortEndpointImpl* servant = new RTC::InPortEndpointImpl(in.sink(), in.repositoryId(), "Reader0", "in");
  ~Endpoint() { servant->_remove_ref(); }
};

struct Totals {
  uint64_t taken = 0, late = 0, notNewer = 0, undecodable = 0;
};

// A send time: one of the extremes, near our clock, or any.
int64_t sendTime(fuzz::Input& in) {
  switch (in.byte() % 4) {
    case 0: {
      const int64_t extremes[] = {INT64_MIN, INT64_MAX, 0, -1, INT64_MIN + 1, INT64_MAX - 1};
      return extremes[in.byte() % 6];
    }
    case 1: return nowNs() + static_cast<int32_t>(in.u32());              // within about 2 s
    case 2: return nowNs() - static_cast<int64_t>(in.u16()) * 100000000;  // up to 1.8 h before
    default: return static_cast<int64_t>(static_cast<uint64_t>(in.u32()) << 32 | in.u32());
  }
}

// Bytes to put: a valid sample, one followed or cut, or any.
std::vector<uint8_t> sampleBytes(fuzz::Input& in) {
  RTC::TimedLongSeq v{};
  v.data.length(in.byte() % 4);
  for (CORBA::ULong i = 0; i < v.data.length(); ++i) v.data[i] = static_cast<CORBA::Long>(in.u32());
  std::vector<uint8_t> bytes = RTC::encodeSample(v, true);
  switch (in.byte() % 4) {
    case 0: return bytes;
    case 1: bytes.resize(bytes.size() + 1 + in.byte() % 100, 0xab); return bytes;
    case 2: bytes.resize(in.byte() % (bytes.size() + 1)); return bytes;
    default: {
      const std::string raw = in.bytes(in.byte());
      return std::vector<uint8_t>(raw.begin(), raw.end());
    }
  }
}

void driveEndpoint(fuzz::Input& in) {
  Endpoint e;
  std::map<uint64_t, uint64_t> lastTaken;  // attached writers
  std::map<uint64_t, Totals> perWriter;
  Totals all;
  uint64_t read = 0;
  auto writer = [&]() -> uint64_t {
    const uint8_t pick = in.byte();
    if (pick < 0xc0 && !lastTaken.empty()) {
      auto it = lastTaken.begin();
      std::advance(it, pick % lastTaken.size());
      return it->first;
    }
    return static_cast<uint64_t>(in.u32()) << (pick % 33);  // probably no writer's
  };
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    switch (in.byte() % 7) {
      case 0: {
        CORBA::ULong capacity = 0;
        const CORBA::ULong timeout = in.u32() % 4 == 0 ? in.u32() : in.u16();
        const std::string name = in.bytes(8);
        const uint64_t key = e.servant->attach(timeout, name.c_str(), capacity);
        FUZZ_CHECK(lastTaken.count(key) == 0);
        FUZZ_CHECK(capacity == RTC::InPortBase::kStreamCapacity);
        lastTaken[key] = 0;
        break;
      }
      case 1: {
        const uint64_t key = writer();
        e.servant->detach(key);
        lastTaken.erase(key);
        break;
      }
      case 2:
      case 3: {
        const bool post = in.byte() & 1;
        const uint64_t key = writer();
        const uint64_t seq = in.byte() % 2 ? in.byte() : static_cast<uint64_t>(in.u32()) << 32 | in.u32();
        const int64_t sent = sendTime(in);
        std::vector<uint8_t> bytes = sampleBytes(in);
        const uint64_t failuresBefore = e.in.decodeFailureCount();
        RtcRemote::Bytes sample(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                                bytes.data(), false);
        const bool known = lastTaken.count(key) != 0;
        if (post) {
          // What became of a post is seen through the counts and confirm.
          const uint64_t takenBefore = known ? lastTaken[key] : 0;
          e.servant->post(key, seq, sent, true, sample);
          CORBA::ULongLong last = 0;
          FUZZ_CHECK(e.servant->confirm(key, last) == known);
          if (!known) break;
          FUZZ_CHECK(last == takenBefore || (last == seq && seq > takenBefore));
          if (last != takenBefore) {
            lastTaken[key] = seq;
            ++all.taken;
            ++perWriter[key].taken;
          } else if (e.in.decodeFailureCount() != failuresBefore) {
            ++all.undecodable;
            ++perWriter[key].undecodable;
          } else if (e.in.lateCount() != all.late) {
            ++all.late;
            ++perWriter[key].late;
          } else {
            FUZZ_CHECK(seq <= takenBefore);
            ++all.notNewer;
            ++perWriter[key].notNewer;
          }
          break;
        }
        const RtcRemote::Delivery d = e.servant->put(key, seq, sent, true, sample);
        FUZZ_CHECK((d == RtcRemote::UNKNOWN) == !known);
        if (!known) break;
        Totals& w = perWriter[key];
        switch (d) {
          case RtcRemote::TAKEN:
            FUZZ_CHECK(seq > lastTaken[key]);
            lastTaken[key] = seq;
            ++all.taken;
            ++w.taken;
            break;
          case RtcRemote::NOT_NEWER:
            FUZZ_CHECK(seq <= lastTaken[key]);
            ++all.notNewer;
            ++w.notNewer;
            break;
          case RtcRemote::UNDECODABLE:
            FUZZ_CHECK(e.in.decodeFailureCount() == failuresBefore + 1);
            ++all.undecodable;
            ++w.undecodable;
            break;
          case RtcRemote::LATE:
            ++all.late;
            ++w.late;
            break;
          default: FUZZ_CHECK(false);
        }
        break;
      }
      case 4: {
        const uint64_t key = writer();
        FUZZ_CHECK(e.servant->ping(key) == (lastTaken.count(key) != 0));
        break;
      }
      case 5: {
        const uint64_t key = writer();
        CORBA::ULongLong last = 12345;
        const bool known = e.servant->confirm(key, last);
        FUZZ_CHECK(known == (lastTaken.count(key) != 0));
        if (known) FUZZ_CHECK(last == lastTaken[key]);
        break;
      }
      default:
        while (e.in.read()) ++read;
        break;
    }
    FUZZ_CHECK(e.in.decodeFailureCount() == all.undecodable);
    FUZZ_CHECK(e.in.lateCount() == all.late);
    FUZZ_CHECK(e.in.staleCount() == all.notNewer);
    FUZZ_CHECK(read + e.in.unreadCount() + e.in.overflowCount() == all.taken);
  }
  // The listing agrees with the model, writer by writer.
  for (const auto& listed : e.servant->writers()) {
    const uint64_t key = std::strtoull(listed.peer.c_str(), nullptr, 10);
    FUZZ_CHECK(lastTaken.count(key) != 0);
    const Totals& w = perWriter[key];
    const std::string expected = "taken:" + std::to_string(w.taken) + " late:" + std::to_string(w.late) +
                                 " stale:" + std::to_string(w.notNewer) +
                                 " undecodable:" + std::to_string(w.undecodable);
    FUZZ_CHECK(listed.counts == expected);
  }
}

// A writer's clock at any offset and at a rate from the allowance's limit
// up, calls delayed by less than the timeout: never late. Any times after
// that neither overflow nor fail the gauge.
void driveGauge(fuzz::Input& in) {
  const int64_t timeoutNs = (1 + in.u16()) * 100000LL;  // 0.1 ms to 6.5 s
  RTC::Lateness gauge(timeoutNs);
  const int64_t offset = static_cast<int64_t>(static_cast<uint64_t>(in.u32()) << 32 | in.u32()) / 4;
  // From 10/11 (the slowest the allowance covers) to 1.5.
  const double rate = 10.0 / 11.0 + 0.0001 + (in.u16() / 65535.0) * (1.5 - 10.0 / 11.0 - 0.0001);
  int64_t t = static_cast<int64_t>(in.u32()) << 16;
  const int64_t start = t;
  for (int i = 0; i < 200 && !in.empty(); ++i) {
    t += static_cast<int64_t>(in.u32() % 3000000000u);  // up to 3 s between calls
    const int64_t sent = start + static_cast<int64_t>(static_cast<double>(t - start) * rate) + offset;
    const int64_t delay = static_cast<int64_t>(in.u32()) % (timeoutNs / 2 + 1);
    FUZZ_CHECK(!gauge.late(t + delay, sent));
  }
  for (int i = 0; i < 16 && !in.empty(); ++i) gauge.late(sendTime(in), sendTime(in));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The refusals' lines are formatted, and then dropped.
  static const bool quiet = [] {
    RTC::Logger::setCapture([](int, const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  fuzz::Input in(data, size);
  if (in.byte() % 2 == 0)
    driveEndpoint(in);
  else
    driveGauge(in);
  return 0;
}
