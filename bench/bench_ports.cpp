// Data port costs against their bare peers, each pair measured call by call
// in turn, in repeated rounds (median of the rounds, lowest and highest):
//  - in one process: write plus read of a TimedVelocity2D, against the same
//    sample handed through a mutex on one thread (timed in batches: one
//    call is shorter than the clock's resolution); the allocations per
//    write are counted;
//  - across processes: write to delivery, from the call of write() to the
//    moment the in-port of a forked server holds the sample (stamped there
//    on the shared monotonic clock), against a bare omniORB twoway put of
//    the same sample to the same in-port. The peer encodes the sample too,
//    so encoding counts on both sides;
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
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "Quandrel.hh"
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

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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

constexpr size_t kSlots = 1 << 16;
// Written by the server: when the in-port took the sample of each id.
struct Shared {
  std::atomic<int64_t> deliveredNs[kSlots];
};

// The server's in-port: the sample's id travels in its time stamp, read
// back once the port has taken the sample.
class StampingInPort : public RTC::InPort<Kesh::TimedPath2DSeq> {
 public:
  StampingInPort(Kesh::TimedPath2DSeq& value, Shared* shared) : InPort("in", value), shared_(shared) {}

 protected:
  void pushDecoded(void* sample) override {
    const uint32_t id = static_cast<Kesh::TimedPath2DSeq*>(sample)->tm.nsec;
    InPort::pushDecoded(sample);
    shared_->deliveredNs[id % kSlots].store(nowNs(), std::memory_order_release);
  }

 private:
  Shared* shared_;
};

struct Remote {
  pid_t child = -1;
  Shared* shared = nullptr;
  CORBA::ORB_var orb;
  RtcRemote::InPortEndpoint_var endpoint;
  CORBA::ULongLong writer = 0;
  CORBA::ULongLong seq = 0;
  uint32_t nextId = 1;
};

Remote startServer() {
  Remote r;
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) std::abort();
  r.shared = new (mem) Shared();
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
    static StampingInPort in(value, r.shared);  // a state port: the newest replaces an unread one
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
  FILE* in = fdopen(fds[0], "r");
  char ior[4096];
  if (!std::fgets(ior, sizeof ior, in)) std::abort();
  std::fclose(in);
  ior[std::strcspn(ior, "\n")] = 0;
  int argc = 1;
  char a0[] = "bench";
  char* argv[] = {a0, nullptr};
  r.orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var obj = r.orb->string_to_object(ior);
  r.endpoint = RtcRemote::InPortEndpoint::_narrow(obj);
  CORBA::ULong capacity = 0;
  r.writer = r.endpoint->attach(2000, "bench.out", capacity);
  return r;
}

Kesh::TimedPath2DSeq routeOf(int poses) {
  Kesh::TimedPath2DSeq route{};
  route.pose.length(poses);
  for (int i = 0; i < poses; ++i) route.pose[i].position.x = i;
  return route;
}

// Waits for the delivery of `id`; its time, or -1 after two seconds.
int64_t awaitDelivery(Remote& r, uint32_t id) {
  const int64_t limit = nowNs() + 2000000000LL;
  for (;;) {
    const int64_t t = r.shared->deliveredNs[id % kSlots].load(std::memory_order_acquire);
    if (t != 0) return t;
    if (nowNs() > limit) return -1;
    relax();
  }
}

uint32_t nextId(Remote& r) {
  const uint32_t id = r.nextId++;
  r.shared->deliveredNs[id % kSlots].store(0, std::memory_order_relaxed);
  return id;
}

// The bare call: encode, then one twoway put from this thread.
double rawCall(Remote& r, Kesh::TimedPath2DSeq& route, size_t bytesKnown) {
  const uint32_t id = nextId(r);
  route.tm.nsec = id;
  const int64_t t0 = nowNs();
  // Encoded as the port encodes, into a buffer of the right size at once,
  // and sent from where it was encoded.
  const RTC::EncodedSample bytes(route, true, bytesKnown);
  RtcRemote::Bytes seq(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                       const_cast<CORBA::Octet*>(bytes.data()), false);
  r.endpoint->put(r.writer, ++r.seq, t0, true, seq);
  const int64_t t = awaitDelivery(r, id);
  return t < 0 ? std::nan("") : static_cast<double>(t - t0) / 1e3;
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
  const int64_t t = awaitDelivery(r, id);
  const int64_t limit = nowNs() + 2000000000LL;
  while (conn.sent() == sent && nowNs() < limit) relax();
  return t < 0 ? std::nan("") : static_cast<double>(t - t0) / 1e3;
}

void acrossProcesses(Remote& r, int rounds, double scale, bench::Rounds& writeBlocking) {
  struct Size {
    int poses;
    int calls;
    const char* aim50;
  };
  const Size sizes[] = {{2, 2000, "1.0x"}, {4166, 300, "1.1x"}, {10000, 150, "-"}};
  for (const Size& s : sizes) {
    Kesh::TimedPath2DSeq route = routeOf(s.poses);
    Kesh::TimedPath2DSeq value = route;
    RTC::OutPort<Kesh::TimedPath2DSeq> out("out", value);
    auto conn = std::make_shared<RTC::RemoteConnection>(r.endpoint.in(), "bench", 64, 2000, "bench");
    conn->setId("bench");
    out.addConnection(conn);
    const size_t bytes = RTC::encodeSample(route, true).size();
    const int calls = std::max(20, static_cast<int>(s.calls * scale));
    bench::Rounds port, raw, writeTime, handoff;
    Handoff sleeper;
    std::vector<double> ratio50, ratio99;
    std::mt19937 rng(1);
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> p, q;
      double writeUs = 0;
      for (int k = 0; k < 20; ++k) {  // warm both paths
        rawCall(r, route, bytes);
        portCall(r, out, value, *conn, &writeUs);
      }
      std::vector<double> writes, hand;
      for (int k = 0; k < calls; ++k) {
        // Call by call, in random order within each pair.
        const bool portFirst = rng() & 1;
        for (int turn = 0; turn < 2; ++turn) {
          if ((turn == 0) == portFirst) {
            p.push_back(portCall(r, out, value, *conn, &writeUs));
            writes.push_back(writeUs);
          } else {
            q.push_back(rawCall(r, route, bytes));
          }
        }
        if (s.poses == sizes[0].poses) hand.push_back(sleeper.once());
      }
      if (!hand.empty()) handoff.add(hand);
      port.add(p);
      raw.add(q);
      writeTime.add(writes);
      if (s.poses == sizes[0].poses) writeBlocking.add(writes);
      ratio50.push_back(bench::percentilesOf(p).p50 / bench::percentilesOf(q).p50);
      ratio99.push_back(bench::percentilesOf(p).p99 / bench::percentilesOf(q).p99);
    }
    const std::string size = std::to_string(bytes) + " B";
    const bench::Spread r50 = bench::spreadOf(ratio50), r99 = bench::spreadOf(ratio99);
    const std::string counts = std::to_string(rounds) + " rounds of " + std::to_string(calls) + " pairs";
    bench::row("ports", "write to delivery, other process, " + size + ", p50", bench::spreadText(port.p50()),
               bench::duration(raw.p50().median) + " bare twoway put", bench::ratio(r50.median),
               "rounds " + bench::ratioSpread(r50) + "; " + counts + "; write() itself p99 " +
                   bench::duration(writeTime.p99().median) + ", max " + bench::duration(writeTime.worst()) +
                   (s.aim50[0] == '-' ? std::string("; no aim set") : std::string("; aim <= ") + s.aim50));
    bench::row("ports", "write to delivery, other process, " + size + ", p99", bench::spreadText(port.p99()),
               bench::duration(raw.p99().median) + " bare twoway put", bench::ratio(r99.median),
               "rounds " + bench::ratioSpread(r99) + "; max " + bench::duration(port.worst()) + " against " +
                   bench::duration(raw.worst()) + "; aim <= 1.5x");
    if (handoff.rounds() > 0)
      bench::row(
          "ports", "a sleeping thread woken through a condition variable, p50 / p99",
          bench::duration(handoff.p50().median) + " / " + bench::duration(handoff.p99().median), "", "",
          "measured in turn with the " + size + " pairs: the cost of a write's hand-off to an idle sender thread");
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

  Remote r = startServer();
  bench::Rounds writeBlocking;
  acrossProcesses(r, rounds, scale, writeBlocking);
  bench::row("ports", "write() holds its caller, 72 B, peer running, p99", bench::spreadText(writeBlocking.p99()), "",
             "",
             "p50 " + bench::duration(writeBlocking.p50().median) + ", max " + bench::duration(writeBlocking.worst()) +
                 " over " + std::to_string(writeBlocking.samples()) + " writes of the 72 B rows; aim <= 50 us");
  stoppedPeerRows(r, rounds, scale);
  kill(r.child, SIGKILL);
  waitpid(r.child, nullptr, 0);
  return 0;
}
