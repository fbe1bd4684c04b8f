// Writes the seed corpora of the two port fuzz targets: one well-formed
// sample of each port data type in each byte order (cdr_inport), and for
// each component one run that feeds every in-port a typical sample,
// between cycles (component_ports). Run by hand after a port type or a
// component's ports change; the output is committed.
//   fuzz_write_seeds <fuzz source folder>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../cdr_inport/port_types.h"
#include "rtc/Cdr.h"
#include "rtc/Component.h"
#include "rtc/testing/Harness.h"

extern "C" {
// The list is expanded twice in this file. Here each present component becomes a prototype of its
// init function and an absent one becomes nothing. Both macros are undefined afterwards so that
// main can define them again to build its table.
#define RTC_FUZZ_COMPONENT(Name) void Name##Init(RTC::Manager* manager);
#define RTC_FUZZ_ABSENT(Name)
#include "fuzzed_components.h"
#undef RTC_FUZZ_COMPONENT
#undef RTC_FUZZ_ABSENT
}

namespace {

using Bytes = std::vector<uint8_t>;

// A constant rather than the clock, so that running the tool again on unchanged types writes the
// same bytes.
RTC::Time stamp() { return RTC::Time{12, 500000000}; }

Kesh::TimedPose2D pose(double x, double y, double h) {
  Kesh::TimedPose2D p{};
  p.tm = stamp();
  p.data.position.x = x;
  p.data.position.y = y;
  p.data.heading = h;
  return p;
}

Kesh::TimedPath2DSeq route() {
  Kesh::TimedPath2DSeq r{};
  r.tm = stamp();
  // A CORBA sequence starts out empty, so its length has to be set before elements are assigned by
  // index. The loop then gives the positions (0, 0), (1, 0.5) and (2, 1).
  r.pose.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i) {
    r.pose[i].position.x = 1.0 * i;
    r.pose[i].position.y = 0.5 * i;
    r.pose[i].heading = 0.0;
  }
  return r;
}

RTC::Path segment() {
  RTC::Path p{};
  p.type = 2;
  p.x = 1.0;
  p.y = 0.5;
  p.theta = 0.3;
  p.v = 0.2;
  p.w = 0.1;
  p.r = 0.0;
  return p;
}

Kesh::TimedVelocity2D velocity() {
  // The braces zero the plain members that are not assigned below, so no indeterminate bytes reach
  // the encoded seed.
  Kesh::TimedVelocity2D v{};
  v.data.vx = 0.3;
  v.data.va = 0.1;
  return v;
}

RTC::TimedObstacles obstacles() {
  RTC::TimedObstacles o{};
  o.obstacles.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    o.obstacles[i].x = 0.5 + 0.1 * i;
    o.obstacles[i].y = -0.2 + 0.1 * i;
  }
  return o;
}

RTC::TimedDoubleSeq doubles() {
  RTC::TimedDoubleSeq d{};
  d.tm = stamp();
  d.data.length(2);
  d.data[0] = 0.25;
  d.data[1] = -0.125;
  return d;
}

RTC::TimedLongSeq longs() {
  RTC::TimedLongSeq l{};
  l.data.length(16);
  // Runs from 500 at i = 0 to 2000 at i = 15.
  for (CORBA::ULong i = 0; i < 16; ++i) l.data[i] = 500 + 100 * static_cast<CORBA::Long>(i);
  return l;
}

RTC::TimedOctetSeq octets() {
  RTC::TimedOctetSeq o{};
  o.data.length(3);
  // Character codes, not the numbers 0 and 1.
  o.data[0] = '0';
  o.data[1] = '1';
  o.data[2] = 'x';
  return o;
}

RTC::TimedState rtcState() {
  RTC::TimedState s{};
  s.data = 3;
  return s;
}

Kesh::TimedState keshState() {
  Kesh::TimedState s{};
  s.id = 1;
  s.isStop = 1;
  return s;
}

RTC::TimedVelocity plainVelocity() {
  RTC::TimedVelocity v{};
  v.v = 0.2;
  v.w = -0.1;
  return v;
}

// One typical sample per type, by repository id, little-endian.
std::map<std::string, Bytes> typicalSamples() {
  // Keyed by repository id because main knows a port's type only at run time, through
  // repositoryId(). The byte order has to be little-endian, since the component_ports target
  // passes true for it on each delivery.
  std::map<std::string, Bytes> m;
  auto add = [&m](const std::string& id, const Bytes& b) { m[id] = b; };
  add(RTC::repositoryIdOf<Kesh::TimedPose2D>(), RTC::encodeSample(pose(1.5, -0.5, 0.75), true));
  add(RTC::repositoryIdOf<Kesh::TimedPath2DSeq>(), RTC::encodeSample(route(), true));
  add(RTC::repositoryIdOf<RTC::Path>(), RTC::encodeSample(segment(), true));
  add(RTC::repositoryIdOf<Kesh::TimedVelocity2D>(), RTC::encodeSample(velocity(), true));
  add(RTC::repositoryIdOf<RTC::TimedObstacles>(), RTC::encodeSample(obstacles(), true));
  add(RTC::repositoryIdOf<RTC::TimedDoubleSeq>(), RTC::encodeSample(doubles(), true));
  add(RTC::repositoryIdOf<RTC::TimedLongSeq>(), RTC::encodeSample(longs(), true));
  add(RTC::repositoryIdOf<RTC::TimedOctetSeq>(), RTC::encodeSample(octets(), true));
  add(RTC::repositoryIdOf<RTC::TimedState>(), RTC::encodeSample(rtcState(), true));
  add(RTC::repositoryIdOf<Kesh::TimedState>(), RTC::encodeSample(keshState(), true));
  add(RTC::repositoryIdOf<RTC::TimedVelocity>(), RTC::encodeSample(plainVelocity(), true));
  return m;
}

// Replaces an existing file of that name. The folder must already exist, because ofstream creates
// none; the result is then false.
bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Writes four files per type: a value-initialised and a filled sample, each big-endian and
// little-endian. `index` must be the type's position in fuzz::PortTypes, otherwise the target
// would decode the body as another type.
template <class T>
void cdrSeeds(const std::string& dir, int index, const T& filled, const char* name) {
  for (int little = 0; little < 2; ++little) {
    // Inverse of typeIndexOf and littleEndianOf: index 3 in little-endian gives 7, which they read
    // back as 7 >> 1 = 3 and 7 & 1 = 1.
    const uint8_t selector = static_cast<uint8_t>(index * 2 + little);
    for (int which = 0; which < 2; ++which) {
      Bytes b{selector};
      const Bytes body = which == 0 ? RTC::encodeSample(T(), little != 0) : RTC::encodeSample(filled, little != 0);
      b.insert(b.end(), body.begin(), body.end());
      writeFile(dir + "/" + name + (which == 0 ? "_empty" : "_typical") + (little ? "_le" : "_be"), b);
    }
  }
}

// Appends one operation 0 in the layout that component_ports reads. The length goes low byte
// first, as Input::u16 expects: 300 bytes are written as 0x2c, 0x01. Two bytes hold it, so a
// sample must stay below 65536 bytes.
void deliverOp(Bytes& run, size_t port, const Bytes& sample) {
  run.push_back(0);
  run.push_back(static_cast<uint8_t>(port));
  run.push_back(static_cast<uint8_t>(sample.size() & 0xff));
  run.push_back(static_cast<uint8_t>(sample.size() >> 8));
  run.insert(run.end(), sample.begin(), sample.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz source folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string cdr = root + "/cdr_inport/corpus";
  // The numbers follow the order of fuzz::PortTypes and have to change with it.
  cdrSeeds(cdr, 0, pose(1.5, -0.5, 0.75), "TimedPose2D");
  cdrSeeds(cdr, 1, route(), "TimedPath2DSeq");
  cdrSeeds(cdr, 2, segment(), "Path");
  cdrSeeds(cdr, 3, velocity(), "TimedVelocity2D");
  cdrSeeds(cdr, 4, obstacles(), "TimedObstacles");
  cdrSeeds(cdr, 5, doubles(), "TimedDoubleSeq");
  cdrSeeds(cdr, 6, longs(), "TimedLongSeq");
  cdrSeeds(cdr, 7, octets(), "TimedOctetSeq");
  // The prefix keeps the two TimedState types apart; with one name the second would overwrite the
  // files of the first.
  cdrSeeds(cdr, 8, rtcState(), "RTC_TimedState");
  cdrSeeds(cdr, 9, keshState(), "Kesh_TimedState");
  cdrSeeds(cdr, 10, plainVelocity(), "TimedVelocity");

  struct Entry {
    const char* name;
    RTC::ModuleInitProc init;
  };
  // Absent components keep their place with a null init, so that position i means the same
  // component here as in the fuzz target's own table.
  const std::vector<Entry> table = {
#define RTC_FUZZ_COMPONENT(Name) {#Name, Name##Init},
#define RTC_FUZZ_ABSENT(Name) {#Name, nullptr},
#include "fuzzed_components.h"
#undef RTC_FUZZ_COMPONENT
#undef RTC_FUZZ_ABSENT
  };
  const std::map<std::string, Bytes> samples = typicalSamples();
  RTC::testing::Harness harness;
  for (size_t i = 0; i < table.size(); ++i) {
    // Skipped without shifting later indices; a seed file already saved for this component stays
    // as it is.
    if (table[i].init == nullptr) continue;
    // The instance is created only to ask its in-ports for their types; it is not activated or
    // stepped here.
    RTC::DataFlowComponentBase* c = harness.create(table[i].init, table[i].name);
    if (c == nullptr) {
      std::fprintf(stderr, "%s: not created\n", table[i].name);
      return 1;
    }
    // Every port fed, then three cycles, twice over.
    Bytes run{static_cast<uint8_t>(i)};
    for (int round = 0; round < 2; ++round) {
      for (size_t p = 0; p < c->inPorts().size(); ++p) {
        auto s = samples.find(c->inPorts()[p]->repositoryId());
        // A port whose type has no typical sample gets no delivery, but the cycles below still
        // run.
        if (s != samples.end()) deliverOp(run, p, s->second);
      }
      // Three one-byte operations 1. Both rounds make six cycles, well under the target's limit of
      // 64, and a component without in-ports gets just these.
      run.insert(run.end(), {1, 1, 1});
    }
    writeFile(root + "/component_ports/corpus/" + table[i].name, run);
    harness.manager().deleteComponent(c);
  }
  return 0;
}
