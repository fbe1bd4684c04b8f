// The bare peer of bench_ports' calls across processes: an omniORB servant
// that takes the time a sample arrives and nothing else. It links omniORB
// and its own stubs only, so that no code of the system runs on its side.
//
//   bench_sink <stamp file>
// The stamp file (an ArrivalStamps, made by the benchmark) is mapped; the
// servant's reference is printed on standard output, one line.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "BenchSink.hh"
#include "arrival_stamps.h"

namespace {

class Sink : public POA_BenchSink::Sink {
 public:
  explicit Sink(bench::ArrivalStamps* stamps) : stamps_(stamps) {}
  void put(CORBA::ULong id, const BenchSink::Bytes&) override { bench::stampArrival(stamps_, id); }
  void post(CORBA::ULong id, const BenchSink::Bytes&) override { bench::stampArrival(stamps_, id); }

 private:
  bench::ArrivalStamps* stamps_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_sink <stamp file>\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  void* mem = mmap(nullptr, sizeof(bench::ArrivalStamps), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mem == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  // Listens on loopback only, as the system's in-port of the benchmark does.
  int orbArgc = 3;
  char a0[] = "bench_sink", a1[] = "-ORBendPoint", a2[] = "giop:tcp:127.0.0.1:";
  char* orbArgv[] = {a0, a1, a2, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  auto* sink = new Sink(static_cast<bench::ArrivalStamps*>(mem));
  PortableServer::ObjectId_var id = poa->activate_object(sink);
  CORBA::Object_var ref = poa->id_to_reference(id.in());
  poa->the_POAManager()->activate();
  CORBA::String_var ior = orb->object_to_string(ref);
  std::printf("%s\n", ior.in());
  std::fflush(stdout);
  orb->run();
  return 0;
}
