// Data port costs against their bare peers, each measured call by call in
// turn, in repeated rounds (median of the rounds, lowest and highest):
//  - in one process: write plus read of a TimedVelocity2D, against the same
//    sample handed through a mutex on one thread (timed in batches: one
//    call is shorter than the clock's resolution); the allocations per
//    write are counted;
//  - across processes: write to delivery, from the call of write() to the
//    moment the in-port of a forked server holds the sample (stamped there
//    once the port has taken it, on the shared monotonic clock), against
//    the same bytes sent by a bare omniORB call, twoway and oneway, to the
//    servant of bench_sink, a program of omniORB alone that stamps the
//    sample on arrival. The bare calls encode the sample as the port does,
//    so encoding counts on both sides. Once on idle connections (each call
//    waits until the one before is over) and once at a steady 500 Hz of
//    each sender at once;
//  - how long write() holds its caller, with the peer running and with it
//    stopped (SIGSTOP) while the writer goes on at 1 kHz.
//
//   bench_ports [rounds, default 5] [scale, default 1: fewer calls below 1]
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "BenchSink.hh"
#include "Quandrel.hh"
#include "arrival_stamps.h"
#include "bench_stats.h"
#include "remote/RemoteConnection.h"
#include "remote/Servants.h"
#include "rtc/Component.h"

// Every allocation of the program is counted, to show what a write costs.
// (The replaced operators pair malloc with free, which the compiler cannot
// see through.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> allocations{0};
}
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return bench::monotonicNs(); }

inline void relax() { __builtin_ia32_pause(); }

// --- in one process ---------------------------------------------------------

// The peer: the sample copied into a slot under a mutex and out again.
struct MutexHandoff {
  std::mutex mutex;
  Kesh::TimedVelocity2D slot{};
  bool full = false;
  void put(const Kesh::TimedVelocity2D& v) {
    std::lock_guard<std::mutex> lock(mutex);
    slot = v;
    full = true;
  }
  bool take(Kesh::TimedVelocity2D& v) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!full) return false;
    v = slot;
    full = false;
    return true;
  }
};

void inProcess(int rounds, double scale) {
  Kesh::TimedVelocity2D out{}, in{}, peerIn{};
  RTC::OutPort<Kesh::TimedVelocity2D> o("out", out);
  RTC::InPort<Kesh::TimedVelocity2D> i("in", in);
  (void)RTC::connectPorts(o, i);
  MutexHandoff peer;
  const int batch = 1000;
  const int batches = std::max(10, static_cast<int>(2000 * scale));
  std::vector<double> portNs, peerNs, ratio;
  bench::Rounds portRounds, peerRounds;
  uint64_t writes = 0, allocs = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> p, q;
    for (int b = 0; b < batches; ++b) {
      // The two in turn, batch by batch; which goes first alternates.
      for (int k = 0; k < 2; ++k) {
        const bool portTurn = (k == 0) == (b % 2 == 0);
        const uint64_t a0 = allocations.load(std::memory_order_relaxed);
        const int64_t t0 = nowNs();
        if (portTurn) {
          for (int n = 0; n < batch; ++n) {
            out.data.vx += 1;
            o.write();
            i.read();
          }
        } else {
          for (int n = 0; n < batch; ++n) {
            out.data.vx += 1;
            peer.put(out);
            peer.take(peerIn);
          }
        }
        const double us = static_cast<double>(nowNs() - t0) / 1e3 / batch;
        if (portTurn) {
          allocs += allocations.load(std::memory_order_relaxed) - a0;
          writes += batch;
          p.push_back(us);
        } else {
          q.push_back(us);
        }
      }
    }
    portRounds.add(p);
    peerRounds.add(q);
    ratio.push_back(bench::percentilesOf(p).p50 / bench::percentilesOf(q).p50);
  }
  const bench::Spread r = bench::spreadOf(ratio);
  bench::row("ports", "write plus read in process, TimedVelocity2D, p50 of batches of 1000",
             bench::spreadText(portRounds.p50()), bench::duration(peerRounds.p50().median) + " mutex handoff",
             bench::ratio(r.median),
             "rounds " + bench::ratioSpread(r) + "; " + std::to_string(rounds) + " rounds of " +
                 std::to_string(batches) + " batches in turn; aim <= 40 ns");
  bench::row("ports", "allocations per in-process write", bench::num(static_cast<double>(allocs) / writes, "%.3f"), "",
             "", "over " + std::to_string(writes) + " writes plus reads; aim 0");
}

// --- across processes -------------------------------------------------------

// The server's in-port: the sample's id travels in its time stamp, read
// back once the port has taken the sample.
class StampingInPort : public RTC::InPort<Kesh::TimedPath2DSeq> {
 public:
  StampingInPort(Kesh::TimedPath2DSeq& value, bench::ArrivalStamps* stamps) : InPort("in", value), stamps_(stamps) {}

 protected:
  void pushDecoded(void* sample) override {
    const uint32_t id = static_cast<Kesh::TimedPath2DSeq*>(sample)->tm.nsec;
    InPort::pushDecoded(sample);
    bench::stampArrival(stamps_, id);
  }

 private:
  bench::ArrivalStamps* stamps_;
};

// Both receivers: the system's in-port in a forked server, and the bare
// servant of bench_sink in a program of its own.
struct Remote {
  pid_t child = -1;  // the in-port's server
  pid_t sinkChild = -1;
  bench::ArrivalStamps* ours = nullptr;
  bench::ArrivalStamps* sink = nullptr;
  std::string sinkFile;
  CORBA::ORB_var orb;
  RtcRemote::InPortEndpoint_var endpoint;
  BenchSink::Sink_var bare;
  uint32_t nextId = 1;
};

std::string readLine(int fd) {
  FILE* in = fdopen(fd, "r");
  char line[4096];
  if (!in || !std::fgets(line, sizeof line, in)) std::abort();
  std::fclose(in);
  line[std::strcspn(line, "\n")] = 0;
  return line;
}

// The in-port's server, forked before this process starts its ORB.
std::string startPortServer(Remote& r) {
  void* mem = mmap(nullptr, sizeof(bench::ArrivalStamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) std::abort();
  r.ours = new (mem) bench::ArrivalStamps();
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  r.child = fork();
  if (r.child == 0) {
    close(fds[0]);
    int argc = 3;
    char a0[] = "server", a1[] = "-ORBendPoint", a2[] = "giop:tcp:127.0.0.1:";
    char* argv[] = {a0, a1, a2, nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    static Kesh::TimedPath2DSeq value;
    static StampingInPort in(value, r.ours);  // a state port: the newest replaces an unread one
    auto* e = new RTC::InPortEndpointImpl(in.sink(), in.repositoryId());
    PortableServer::ObjectId_var id = poa->activate_object(e);
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    poa->the_POAManager()->activate();
    CORBA::String_var ior = orb->object_to_string(ref);
    FILE* out = fdopen(fds[1], "w");
    std::fprintf(out, "%s\n", ior.in());
    std::fclose(out);
    orb->run();
    _exit(0);
  }
  close(fds[1]);
  return readLine(fds[0]);
}

// The bare servant: bench_sink, started with fixed arguments, its stamps in
// a file both map.
std::string startSink(Remote& r) {
  char path[] = "/tmp/bench-sink-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || ftruncate(fd, sizeof(bench::ArrivalStamps)) != 0) std::abort();
  void* mem = mmap(nullptr, sizeof(bench::ArrivalStamps), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mem == MAP_FAILED) std::abort();
  r.sink = static_cast<bench::ArrivalStamps*>(mem);
  r.sinkFile = path;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  r.sinkChild = fork();
  if (r.sinkChild == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    char program[] = BENCH_SINK_PROGRAM;
    char* argv[] = {program, path, nullptr};
    execv(program, argv);
    std::perror(program);
    _exit(127);
  }
  close(fds[1]);
  return readLine(fds[0]);
}

Remote startServers() {
  Remote r;
  const std::string portIor = startPortServer(r);
  const std::string sinkIor = startSink(r);
  int argc = 1;
  char a0[] = "bench";
  char* argv[] = {a0, nullptr};
  r.orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var obj = r.orb->string_to_object(portIor.c_str());
  r.endpoint = RtcRemote::InPortEndpoint::_narrow(obj);
  CORBA::Object_var sinkObj = r.orb->string_to_object(sinkIor.c_str());
  r.bare = BenchSink::Sink::_narrow(sinkObj);
  return r;
}

void stopServers(Remote& r) {
  for (pid_t child : {r.child, r.sinkChild}) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  unlink(r.sinkFile.c_str());
}

Kesh::TimedPath2DSeq routeOf(int poses) {
  Kesh::TimedPath2DSeq route{};
  route.pose.length(poses);
  for (int i = 0; i < poses; ++i) route.pose[i].position.x = i;
  return route;
}

// Waits for the arrival of `id`; its time, or -1 after two seconds.
int64_t awaitArrival(const bench::ArrivalStamps* stamps, uint32_t id) {
  const int64_t limit = nowNs() + 2000000000LL;
  for (;;) {
    const int64_t t = stamps->ns[id % bench::kArrivalSlots].load(std::memory_order_acquire);
    if (t != 0) return t;
    if (nowNs() > limit) return -1;
    relax();
  }
}

uint32_t nextId(Remote& r) {
  const uint32_t id = r.nextId++;
  r.ours->ns[id % bench::kArrivalSlots].store(0, std::memory_order_relaxed);
  r.sink->ns[id % bench::kArrivalSlots].store(0, std::memory_order_relaxed);
  return id;
}

double microsSince(int64_t t0, int64_t t) { return t < 0 ? std::nan("") : static_cast<double>(t - t0) / 1e3; }

// The bare calls. Each encodes the sample as the port does (into a buffer
// of the right size at once) and sends those bytes from where they were
// encoded: a twoway call, or a request without a reply.
enum class Bare { Twoway, Oneway };

int64_t bareSend(Remote& r, Bare kind, Kesh::TimedPath2DSeq& route, size_t bytesKnown, uint32_t id) {
  route.tm.nsec = id;
  const int64_t t0 = nowNs();
  const RTC::EncodedSample bytes(route, true, bytesKnown);
  const BenchSink::Bytes seq(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                             const_cast<CORBA::Octet*>(bytes.data()), false);
  if (kind == Bare::Twoway)
    r.bare->put(id, seq);
  else
    r.bare->post(id, seq);
  return t0;
}

double bareCall(Remote& r, Bare kind, Kesh::TimedPath2DSeq& route, size_t bytesKnown) {
  const uint32_t id = nextId(r);
  const int64_t t0 = bareSend(r, kind, route, bytesKnown, id);
  return microsSince(t0, awaitArrival(r.sink, id));
}

// A thread asleep on a condition variable, woken: what a write's hand-off
// to a connection's sender thread costs when the sender is idle.
class Handoff {
 public:
  Handoff() : thread_([this] { run(); }) {}
  ~Handoff() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // From the notification to the woken thread running, in microseconds.
  double once() {
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // the thread is asleep again
    const int64_t t0 = nowNs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++posted_;
    }
    wake_.notify_one();
    while (woken_.load(std::memory_order_acquire) == 0) relax();
    return static_cast<double>(woken_.exchange(0) - t0) / 1e3;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || posted_ != seen; });
      if (stop_) return;
      seen = posted_;
      woken_.store(nowNs(), std::memory_order_release);
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t posted_ = 0;
  bool stop_ = false;
  std::atomic<int64_t> woken_{0};
  std::thread thread_;
};

// The port: write, then wait for the in-port to have it and for the
// connection's call to be over, so that the next call starts idle.
double portCall(Remote& r, RTC::OutPort<Kesh::TimedPath2DSeq>& out, Kesh::TimedPath2DSeq& route,
                RTC::RemoteConnection& conn, double* writeUs) {
  const uint32_t id = nextId(r);
  route.tm.nsec = id;
  const uint64_t sent = conn.sent();
  const int64_t t0 = nowNs();
  out.write();
  *writeUs = static_cast<double>(nowNs() - t0) / 1e3;
  const int64_t t = awaitArrival(r.ours, id);
  const int64_t limit = nowNs() + 2000000000LL;
  while (conn.sent() == sent && nowNs() < limit) relax();
  return microsSince(t0, t);
}

// The three senders of one sample size, each measured in its own series.
struct Series {
  bench::Rounds port, twoway, oneway, writes;
  std::vector<double> ratio50, ratio99, onewayRatio50;
  uint64_t lostPort = 0, lostTwoway = 0, lostOneway = 0;
  void add(const std::vector<double>& p, const std::vector<double>& t, const std::vector<double>& o,
           const std::vector<double>& w) {
    port.add(p);
    twoway.add(t);
    oneway.add(o);
    writes.add(w);
    const bench::Percentiles pp = bench::percentilesOf(p), tp = bench::percentilesOf(t), op = bench::percentilesOf(o);
    ratio50.push_back(pp.p50 / tp.p50);
    ratio99.push_back(pp.p99 / tp.p99);
    onewayRatio50.push_back(pp.p50 / op.p50);
  }
};

// One round of idle calls: the port and both bare calls, call by call in a
// random order within each triple; each call starts on an idle connection.
void idleRound(Remote& r, RTC::OutPort<Kesh::TimedPath2DSeq>& out, Kesh::TimedPath2DSeq& value,
               Kesh::TimedPath2DSeq& route, RTC::RemoteConnection& conn, size_t bytes, int calls, std::mt19937& rng,
               Series& series, Handoff* sleeper, bench::Rounds* handoff) {
  std::vector<double> p, t, o, writes, hand;
  double writeUs = 0;
  for (int k = 0; k < 20; ++k) {  // warm every path
    bareCall(r, Bare::Twoway, route, bytes);
    bareCall(r, Bare::Oneway, route, bytes);
    portCall(r, out, value, conn, &writeUs);
  }
  int order[] = {0, 1, 2};
  for (int k = 0; k < calls; ++k) {
    std::shuffle(std::begin(order), std::end(order), rng);
    for (int who : order) {
      if (who == 0) {
        p.push_back(portCall(r, out, value, conn, &writeUs));
        writes.push_back(writeUs);
      } else {
        (who == 1 ? t : o).push_back(bareCall(r, who == 1 ? Bare::Twoway : Bare::Oneway, route, bytes));
      }
    }
    if (sleeper) hand.push_back(sleeper->once());
  }
  if (handoff) handoff->add(hand);
  series.add(p, t, o, writes);
}

void sleepUntil(int64_t ns) {
  const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

constexpr int64_t kSteadyPeriodNs = 2000000;  // 500 Hz

// One round at a steady 500 Hz for each sender at once: in every period of
// 2 ms the three send in turn, a third of a period apart, in an order that
// turns with `round`; nothing waits for a delivery. The arrivals are read
// afterwards; a sample that never arrived (the port replaced it while it
// waited) is counted, not timed.
void steadyRound(Remote& r, RTC::OutPort<Kesh::TimedPath2DSeq>& out, Kesh::TimedPath2DSeq& value,
                 Kesh::TimedPath2DSeq& route, size_t bytes, int samples, int round, Series& series) {
  struct Sent {
    uint32_t id;
    int64_t t0;
  };
  std::vector<Sent> sent[3];
  std::vector<double> writes;
  for (auto& s : sent) s.reserve(samples);
  writes.reserve(samples);
  int64_t start = nowNs() + kSteadyPeriodNs;
  for (int k = 0; k < samples; ++k) {
    for (int slot = 0; slot < 3; ++slot) {
      const int who = (slot + round) % 3;
      sleepUntil(start + k * kSteadyPeriodNs + slot * kSteadyPeriodNs / 3);
      const uint32_t id = nextId(r);
      if (who == 0) {
        value.tm.nsec = id;
        const int64_t t0 = nowNs();
        out.write();
        writes.push_back(static_cast<double>(nowNs() - t0) / 1e3);
        sent[0].push_back({id, t0});
      } else {
        sent[who].push_back({id, bareSend(r, who == 1 ? Bare::Twoway : Bare::Oneway, route, bytes, id)});
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last ones arrive
  std::vector<double> latencies[3];
  uint64_t* lost[] = {&series.lostPort, &series.lostTwoway, &series.lostOneway};
  for (int who = 0; who < 3; ++who) {
    const bench::ArrivalStamps* stamps = who == 0 ? r.ours : r.sink;
    for (const Sent& s : sent[who]) {
      const int64_t t = stamps->ns[s.id % bench::kArrivalSlots].load(std::memory_order_acquire);
      if (t == 0)
        ++*lost[who];
      else
        latencies[who].push_back(microsSince(s.t0, t));
    }
  }
  series.add(latencies[0], latencies[1], latencies[2], writes);
}

void seriesRows(const std::string& size, const std::string& how, const std::string& counts, const Series& s,
                const std::string& aim50, const std::string& aim99, bool steady) {
  const bench::Spread r50 = bench::spreadOf(s.ratio50), r99 = bench::spreadOf(s.ratio99),
                      o50 = bench::spreadOf(s.onewayRatio50);
  const std::string peer = " bare omniORB twoway";
  const std::string lost = steady ? "; samples that never arrived: " + std::to_string(s.lostPort) + " (bare " +
                                        std::to_string(s.lostTwoway) + " and " + std::to_string(s.lostOneway) + ")"
                                  : std::string();
  bench::row("ports", "write to delivery, other process, " + size + ", " + how + ", p50",
             bench::spreadText(s.port.p50()), bench::duration(s.twoway.p50().median) + peer, bench::ratio(r50.median),
             "rounds " + bench::ratioSpread(r50) + "; " + counts + "; bare oneway p50 " +
                 bench::duration(s.oneway.p50().median) + " (" + bench::ratio(o50.median) + "); write() itself p99 " +
                 bench::duration(s.writes.p99().median) + ", max " + bench::duration(s.writes.worst()) + lost +
                 (aim50.empty() ? std::string("; no aim set") : "; aim <= " + aim50));
  bench::row("ports", "write to delivery, other process, " + size + ", " + how + ", p99",
             bench::spreadText(s.port.p99()), bench::duration(s.twoway.p99().median) + peer, bench::ratio(r99.median),
             "rounds " + bench::ratioSpread(r99) + "; bare oneway p99 " + bench::duration(s.oneway.p99().median) +
                 "; max " + bench::duration(s.port.worst()) + " against " + bench::duration(s.twoway.worst()) +
                 (aim99.empty() ? std::string("; no aim set") : "; aim <= " + aim99));
}

void acrossProcesses(Remote& r, int rounds, double scale, bench::Rounds& writeBlocking) {
  struct Size {
    int poses;
    int calls;        // idle calls per round
    int steadyCalls;  // samples per round at 500 Hz
    const char* aim50;
  };
  const Size sizes[] = {{2, 2000, 1000, "1.0x"}, {4166, 300, 500, "1.1x"}, {10000, 150, 500, ""}};
  for (const Size& s : sizes) {
    Kesh::TimedPath2DSeq route = routeOf(s.poses);
    Kesh::TimedPath2DSeq value = route;
    RTC::OutPort<Kesh::TimedPath2DSeq> out("out", value);
    auto conn = std::make_shared<RTC::RemoteConnection>(r.endpoint.in(), "bench", 64, 2000, "bench");
    conn->setId("bench");
    out.addConnection(conn);
    const size_t bytes = RTC::encodeSample(route, true).size();
    const int calls = std::max(20, static_cast<int>(s.calls * scale));
    const int steadyCalls = std::max(20, static_cast<int>(s.steadyCalls * scale));
    const bool small = s.poses == sizes[0].poses;
    Series idle, steady;
    bench::Rounds handoff;
    Handoff sleeper;
    std::mt19937 rng(1);
    for (int round = 0; round < rounds; ++round) {
      idleRound(r, out, value, route, *conn, bytes, calls, rng, idle, small ? &sleeper : nullptr,
                small ? &handoff : nullptr);
      steadyRound(r, out, value, route, bytes, steadyCalls, round, steady);
    }
    const std::string size = std::to_string(bytes) + " B";
    const std::string rs = std::to_string(rounds) + " rounds of ";
    seriesRows(size, "idle calls", rs + std::to_string(calls) + " triples", idle, s.aim50, "1.5x", false);
    seriesRows(size, "steady 500 Hz", rs + std::to_string(steadyCalls) + " samples of each sender", steady, "", "",
               true);
    if (small) {
      writeBlocking = idle.writes;
      bench::row(
          "ports", "a sleeping thread woken through a condition variable, p50 / p99",
          bench::duration(handoff.p50().median) + " / " + bench::duration(handoff.p99().median), "", "",
          "measured in turn with the " + size + " idle calls: the cost of a write's hand-off to an idle sender thread");
    }
    out.removeAllConnections();
  }
}

// The writer goes on at 1 kHz for `seconds`; after `runningMs` of them the
// server is stopped, whatever the connection is doing then (a request
// just sent from the writer's thread, a question or a put in flight, or
// nothing). Every write() after the stop is timed.
std::vector<double> writesWhilePeerStopped(Remote& r, int poses, int runningMs, double seconds, uint64_t* dropped) {
  Kesh::TimedPath2DSeq value = routeOf(poses);
  RTC::OutPort<Kesh::TimedPath2DSeq> out("out", value);
  auto conn = std::make_shared<RTC::RemoteConnection>(r.endpoint.in(), "stopped", 64, 20, "bench");
  conn->setId("stopped");
  out.addConnection(conn);
  std::vector<double> writes;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const int n = runningMs + static_cast<int>(seconds * 1000);
  for (int k = 0; k < n; ++k) {
    if (k == runningMs) kill(r.child, SIGSTOP);
    value.tm.nsec = nextId(r);
    const int64_t t0 = nowNs();
    out.write();
    if (k >= runningMs) writes.push_back(static_cast<double>(nowNs() - t0) / 1e3);
    next.tv_nsec += 1000000;
    if (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  kill(r.child, SIGCONT);
  *dropped = conn->dropped();
  out.removeAllConnections();
  return writes;
}

// The worst case searched over where the stop falls: each round stops the
// peer after a random time of writing, for a small sample (which may go
// out from the writer's thread) and a large one (always the sender's).
void stoppedPeerRows(Remote& r, int rounds, double scale) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> runningMs(20, 300);
  for (int poses : {2, 4166}) {
    bench::Rounds stopped;
    uint64_t dropped = 0, allDropped = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
      stopped.add(writesWhilePeerStopped(r, poses, runningMs(rng), std::max(0.2, 1.0 * scale), &dropped));
      allDropped += dropped;
    }
    const std::string size = std::to_string(RTC::encodeSample(routeOf(poses), true).size()) + " B";
    bench::row("ports", "write() holds its caller, " + size + ", peer stopped, max", bench::spreadText(stopped.max()),
               "", "",
               "p99 " + bench::duration(stopped.p99().median) + ", worst " + bench::duration(stopped.worst()) +
                   " over " + std::to_string(stopped.samples()) + " writes at 1 kHz in " + std::to_string(2 * rounds) +
                   " rounds, each stopping the peer after 20 to 300 ms of writing (20 ms timeout); " +
                   std::to_string(allDropped) + " samples replaced while waiting; aim <= 50 us");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  inProcess(rounds, scale);

  Remote r = startServers();
  bench::Rounds writeBlocking;
  acrossProcesses(r, rounds, scale, writeBlocking);
  bench::row("ports", "write() holds its caller, 72 B, peer running, p99", bench::spreadText(writeBlocking.p99()), "",
             "",
             "p50 " + bench::duration(writeBlocking.p50().median) + ", max " + bench::duration(writeBlocking.worst()) +
                 " over " + std::to_string(writeBlocking.samples()) + " writes of the 72 B rows; aim <= 50 us");
  stoppedPeerRows(r, rounds, scale);
  stopServers(r);
  return 0;
}
