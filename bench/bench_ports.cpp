// Data port costs: write-to-read in one process, and write-to-delivery
// across two processes against a raw omniORB twoway call of the same
// payload on the same object.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Quandrel.hh"
#include "bench_table.h"
#include "remote/RemoteConnection.h"
#include "remote/Servants.h"
#include "rtc/Component.h"

namespace {

// Poses differ only in x (0, 1, 2, ...), so the pose count alone sets the payload size.
Kesh::TimedPath2DSeq routeOf(int poses) {
  Kesh::TimedPath2DSeq r{};
  r.pose.length(poses);
  for (int i = 0; i < poses; ++i) r.pose[i].position.x = i;
  return r;
}

// One write and one read per iteration, so a sample never waits behind another. vx changes each
// time, and DoNotOptimize keeps the read value alive.
void BM_InProcessWriteRead(benchmark::State& state) {
  Kesh::TimedVelocity2D out{}, in{};
  RTC::OutPort<Kesh::TimedVelocity2D> o("out", out);
  RTC::InPort<Kesh::TimedVelocity2D> i("in", in);
  RTC::connectPorts(o, i);
  for (auto _ : state) {
    out.data.vx += 1;
    o.write();
    i.read();
    benchmark::DoNotOptimize(in.data.vx);
  }
}
BENCHMARK(BM_InProcessWriteRead);

// --- across processes -------------------------------------------------------

struct Remote {
  pid_t child = -1;
  CORBA::ORB_var orb;
  RtcRemote::InPortEndpoint_var endpoint;
  CORBA::ULongLong writer = 0;
  // Incremented before each put, so the first call carries 1. It runs on across the benchmark
  // sizes because they share one Remote.
  CORBA::ULongLong seq = 0;
};

long long monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts the server process on first use and returns the same connection afterwards. The child
// sends its object reference back through a pipe, and the parent turns it into the endpoint and
// attaches as a writer.
Remote& remote() {
  static Remote* r = nullptr;
  if (r) return *r;
  r = new Remote;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // The fork comes before either side calls ORB_init: a child inherits only the calling thread, so
  // an ORB already running in the parent would arrive without its threads.
  r->child = fork();
  if (r->child == 0) {
    // The server: one in-port behind its endpoint, drained continuously.
    close(fds[0]);
    int argc = 3;
    char a0[] = "server", a1[] = "-ORBendPoint", a2[] = "giop:tcp:127.0.0.1:";
    char* argv[] = {a0, a1, a2, nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    // Static, so the captureless drain thread can name the port and it outlives this block.
    static Kesh::TimedPath2DSeq value;
    static RTC::InPort<Kesh::TimedPath2DSeq> in("in", value);
    in.setCapacity(1 << 20);
    auto* e = new RTC::InPortEndpointImpl(in.sink(), in.repositoryId());
    PortableServer::ObjectId_var id = poa->activate_object(e);
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    // A POA manager starts out holding requests. It is activated before the reference is sent, so
    // the parent's first call is served.
    poa->the_POAManager()->activate();
    // Empties the queue, then sleeps 200 us; the large capacity set above absorbs what arrives in
    // between.
    std::thread drain([] {
      for (;;) {
        while (in.read()) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    drain.detach();
    CORBA::String_var ior = orb->object_to_string(ref);
    FILE* out = fdopen(fds[1], "w");
    std::fprintf(out, "%s\n", ior.in());
    std::fclose(out);
    orb->run();
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives end of file and an abort
  // below instead of an endless wait.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char ior[4096];
  if (!std::fgets(ior, sizeof ior, in)) std::abort();
  std::fclose(in);
  ior[std::strcspn(ior, "\n")] = 0;
  int argc = 1;
  char a0[] = "bench";
  char* argv[] = {a0, nullptr};
  r->orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var obj = r->orb->string_to_object(ior);
  r->endpoint = RtcRemote::InPortEndpoint::_narrow(obj);
  CORBA::ULong capacity = 0;
  r->writer = r->endpoint->attach(2000, capacity);
  return *r;
}

void BM_RawTwowayCall(benchmark::State& state) {
  Remote& r = remote();
  Kesh::TimedPath2DSeq route = routeOf(static_cast<int>(state.range(0)));
  auto bytes = RTC::encodeSample(route, true);
  // The false means the sequence borrows the buffer without owning it, so bytes must outlive seq.
  // Encoding happens once, outside the timed loop.
  RtcRemote::Bytes seq(static_cast<CORBA::ULong>(bytes.size()), static_cast<CORBA::ULong>(bytes.size()),
                       bytes.data(), false);
  for (auto _ : state) r.endpoint->put(r.writer, ++r.seq, monotonicNs(), true, seq);
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}

// Keeps one sample in flight: after each write it waits until sent() has risen by one. From a
// baseline of 0, the third write waits for 3. Unlike the raw call, the timed part includes
// whatever the port does with the value.
void BM_PortWriteToRemoteDelivery(benchmark::State& state) {
  Remote& r = remote();
  Kesh::TimedPath2DSeq value = routeOf(static_cast<int>(state.range(0)));
  RTC::OutPort<Kesh::TimedPath2DSeq> out("out", value);
  auto conn = std::make_shared<RTC::RemoteConnection>(r.endpoint.in(), "bench", 64, 2000, "bench");
  conn->setId("bench");
  out.addConnection(conn);
  uint64_t sent = conn->sent();
  for (auto _ : state) {
    out.write();
    ++sent;
    while (conn->sent() < sent) std::this_thread::yield();
  }
  state.SetLabel(std::to_string(RTC::encodeSample(value).size()) + " bytes");
  out.removeAllConnections();
}

// Real time is measured because much of the work happens outside the calling thread. It also adds
// "/real_time" to the run names, which main looks up along with these sizes.
BENCHMARK(BM_RawTwowayCall)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();
BENCHMARK(BM_PortWriteToRemoteDelivery)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

// Sustained: writes at full speed for a while, counting what arrives.
void BM_SustainedRemoteWrites(benchmark::State& state) {
  Remote& r = remote();
  Kesh::TimedVelocity2D v{};
  Kesh::TimedPath2DSeq value = routeOf(1);
  RTC::OutPort<Kesh::TimedPath2DSeq> out("out", value);
  auto conn = std::make_shared<RTC::RemoteConnection>(r.endpoint.in(), "bench", 64, 2000, "bench");
  conn->setId("sustained");
  out.addConnection(conn);
  uint64_t start = conn->sent();
  // A 1 kHz writer: absolute deadlines, so the writes keep their rate.
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    out.write();
    // Advancing from the previous deadline, not from now, means a late write shortens the next
    // sleep.
    next += std::chrono::microseconds(1000);
    std::this_thread::sleep_until(next);
  }
  // Waits, outside the timed loop, until every write is accounted for: with a start of 0, 1990
  // sent and 10 dropped make up the 2000 iterations.
  while (conn->sent() + conn->dropped() < start + state.iterations()) {
  }
  state.counters["delivered"] = static_cast<double>(conn->sent() - start);
  state.counters["dropped"] = static_cast<double>(conn->dropped());
  out.removeAllConnections();
  (void)v;
}
// The fixed count makes the run last about two seconds and puts "/iterations:2000" in its name.
BENCHMARK(BM_SustainedRemoteWrites)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  bench::row("ports", "write to read, in process", bench::duration(collector.us("BM_InProcessWriteRead")), "", "",
             "TimedVelocity2D");
  // Kept as text because each size serves both as part of the run name and in the row's label.
  for (const char* poses : {"1", "100", "10000"}) {
    const std::string arg = std::string("/") + poses + "/real_time";
    const double port = collector.us(std::string("BM_PortWriteToRemoteDelivery") + arg);
    const double raw = collector.us(std::string("BM_RawTwowayCall") + arg);
    // Null when the run was filtered out or failed; the times are then NaN and print as "-".
    const bench::Run* run = collector.find(std::string("BM_RawTwowayCall") + arg);
    bench::row("ports", std::string("write to delivery, other process, ") + poses + " poses",
               bench::duration(port), bench::duration(raw), bench::ratio(port / raw),
               (run ? run->report_label + "; " : std::string()) + "peer: raw omniORB twoway call; aim <= 1.3x");
  }
  const std::string sustained = "BM_SustainedRemoteWrites/iterations:2000/real_time";
  const double periodUs = collector.us(sustained);
  const double delivered = collector.counter(sustained, "delivered");
  const double dropped = collector.counter(sustained, "dropped");
  // The ratio is achieved rate over the 1000 samples/s target, so higher is better, unlike the
  // time ratios above: a 1250 us period gives 800 samples/s and 0.80x.
  bench::row("ports", "sustained 1 kHz writer, other process", bench::num(1e6 / periodUs, "%.0f") + " samples/s",
             "1000 samples/s", bench::ratio(1e3 / periodUs),
             bench::num(delivered, "%.0f") + " delivered, " + bench::num(dropped, "%.0f") + " dropped");
  // The server loops in orb->run(), so it is killed, then reaped with waitpid. If no remote
  // benchmark ran, this call starts the server first.
  Remote& r = remote();
  kill(r.child, SIGKILL);
  waitpid(r.child, nullptr, 0);
  return 0;
}
