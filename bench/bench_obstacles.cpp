// Costs of the obstacle checks per cycle, on 682-reading scans:
// - the obstacle avoider's worst cycle: every echo of the scan as a point,
//   the command blocked, and the full candidate search around a last output
//   of 0.3 m/s (4 speeds x 40 turn rates); two scenes, the slower is the
//   worst;
// - its typical cycle: the laser converter's points of a room, the command
//   free and tracked after one arc check;
// - the laser converter per scan;
// - the collision detector per cycle, command blocked (slowed) and free.
// The decision of each cycle is checked before it is timed.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "avoider.h"
#include "bench_table.h"
#include "detector.h"
#include "laser_scan.h"
#include "scan_scenes.h"

namespace {

// A range finder of 682 readings over 240 degrees, at the robot's centre.
constexpr int kReadings = 682;
constexpr double kFirstDeg = -120.0;
constexpr double kStepDeg = 240.0 / (kReadings - 1);

struct Scene {
  const char* name;
  RTC::TimedObstacles points;
};

RTC::TimedObstacles everyEcho(const std::vector<bench::Wall>& walls) {
  return bench::pointsOf(bench::scanOf(walls, kReadings, kFirstDeg, kStepDeg, 0.0, 0.0), kFirstDeg, kStepDeg);
}

// The laser converter's input: its default sensor (0.573 degree steps, axis
// at reading 157, mounted 0.0906 m ahead of the centre).
RTC::TimedLongSeq converterScan(const std::vector<bench::Wall>& walls) {
  const fennor::LaserParams p;
  const double first = fennor::start_angle_degrees(p) + p.urg_res;  // reading 0
  return bench::scanOf(walls, kReadings, first, p.urg_res, p.urg_pos_x, p.urg_pos_y);
}

RTC::TimedObstacles converted(const std::vector<bench::Wall>& walls) {
  RTC::TimedObstacles out{};
  fennor::scan_to_obstacles(converterScan(walls), fennor::LaserParams(), out);
  return out;
}

const Scene& worstScene(int which) {
  static const Scene scenes[] = {
      {"corridor end", everyEcho(bench::corridorEnd(0.35, 0.8))},
      {"post ahead", everyEcho(bench::postAhead(0.35, 0.2, 3.0, 3.0))},
  };
  return scenes[which];
}

const RTC::TimedObstacles& roomPoints() {
  static const RTC::TimedObstacles p = converted(bench::room(3.0, 3.0));
  return p;
}
const RTC::TimedObstacles& corridorPoints() {
  static const RTC::TimedObstacles p = converted(bench::corridorEnd(0.35, 0.8));
  return p;
}

const kestrune::AvoiderState kMoving{0.3, 0.0};  // last output 0.3 m/s straight on
constexpr double kBlockedV = 0.6, kBlockedW = 0.0;
constexpr double kFreeV = 0.3, kFreeW = 0.1;

const char* decisionName(kestrune::Decision d) {
  switch (d) {
    case kestrune::Decision::Unusable: return "unusable";
    case kestrune::Decision::Clear: return "clear";
    case kestrune::Decision::Near: return "near";
    case kestrune::Decision::Spin: return "spin";
    case kestrune::Decision::Tracking: return "tracking";
    case kestrune::Decision::Slow: return "slow";
    case kestrune::Decision::Avoiding: return "avoiding";
    case kestrune::Decision::Stopping: return "stopping";
    case kestrune::Decision::Rotate: return "rotate";
  }
  return "?";
}
const char* decisionName(ismor::Decision d) {
  switch (d) {
    case ismor::Decision::Unusable: return "unusable";
    case ismor::Decision::Near: return "near";
    case ismor::Decision::Spin: return "spin";
    case ismor::Decision::Tracking: return "tracking";
    case ismor::Decision::Slow: return "slow";
  }
  return "?";
}

bool searched(kestrune::Decision d) {
  return d == kestrune::Decision::Avoiding || d == kestrune::Decision::Stopping || d == kestrune::Decision::Rotate;
}

std::string g_notes[8];


// Worst-cycle cases: scene, and the last output's speed in cm/s (the centre
// of the candidate speeds: slower candidates simulate more steps per metre).
struct WorstCase {
  int scene;
  int lastSpeedCm;
};
std::vector<WorstCase> g_worstCases;
std::vector<std::string> g_worstNames;

void BM_AvoiderWorst(benchmark::State& state) {
  const WorstCase& k = g_worstCases[static_cast<std::size_t>(state.range(0))];
  const Scene& scene = worstScene(k.scene);
  const kestrune::AvoiderParams params;
  const kestrune::AvoiderState start{k.lastSpeedCm / 100.0, 0.0};
  kestrune::AvoiderState s = start;
  const kestrune::CycleResult r = kestrune::avoid_cycle(scene.points, kBlockedV, kBlockedW, params, s);
  s = start;
  const kestrune::Candidate c = kestrune::search_candidates(kBlockedV, kBlockedW, params, s);
  if (!searched(r.decision)) {
    state.SkipWithError("the command was not blocked: no candidate search");
    return;
  }
  g_worstNames[static_cast<std::size_t>(state.range(0))] =
      std::string(scene.name) + ", " + std::to_string(scene.points.obstacles.length()) + " points, last output " +
      bench::num(start.prevVx, "%.2f") + " m/s, " + decisionName(r.decision) + ", " + std::to_string(c.tried) +
      " candidates tried";
  for (auto _ : state) {
    s = start;
    benchmark::DoNotOptimize(kestrune::avoid_cycle(scene.points, kBlockedV, kBlockedW, params, s));
  }
}
void registerWorstCases() {
  for (int scene = 0; scene < 2; ++scene) {
    for (int speed : {10, 30}) {
      g_worstCases.push_back({scene, speed});
      g_worstNames.emplace_back();
    }
  }
  benchmark::RegisterBenchmark("BM_AvoiderWorst", BM_AvoiderWorst)
      ->DenseRange(0, static_cast<int>(g_worstCases.size()) - 1)
      ->Unit(benchmark::kMicrosecond);
}

void BM_AvoiderTypical(benchmark::State& state) {
  const kestrune::AvoiderParams params;
  kestrune::AvoiderState s = kMoving;
  const kestrune::CycleResult r = kestrune::avoid_cycle(roomPoints(), kFreeV, kFreeW, params, s);
  if (r.decision != kestrune::Decision::Tracking) {
    state.SkipWithError("the free command was not tracked");
    return;
  }
  g_notes[2] = "room 6 m x 6 m, " + std::to_string(roomPoints().obstacles.length()) + " converted points, " +
               decisionName(r.decision);
  for (auto _ : state) {
    s = kMoving;
    benchmark::DoNotOptimize(kestrune::avoid_cycle(roomPoints(), kFreeV, kFreeW, params, s));
  }
}
BENCHMARK(BM_AvoiderTypical)->Unit(benchmark::kMicrosecond);

void BM_LaserConversion(benchmark::State& state) {
  const RTC::TimedLongSeq scan = converterScan(bench::room(3.0, 3.0));
  const fennor::LaserParams params;
  RTC::TimedObstacles out{};
  int kept = 0;
  for (auto _ : state) {
    kept = fennor::scan_to_obstacles(scan, params, out);
    benchmark::DoNotOptimize(out.obstacles.length());
  }
  g_notes[3] = std::to_string(scan.data.length()) + " readings, " + std::to_string(kept) + " points kept";
}
BENCHMARK(BM_LaserConversion)->Unit(benchmark::kMicrosecond);

void BM_CollisionDetector(benchmark::State& state) {
  const bool blocked = state.range(0) == 0;
  const RTC::TimedObstacles& points = blocked ? corridorPoints() : roomPoints();
  const double v = blocked ? kBlockedV : kFreeV, w = blocked ? kBlockedW : kFreeW;
  const ismor::DetectorParams params;
  double prev = 0.3;
  const ismor::DetectResult r = ismor::detect_cycle(points, v, w, params, &prev);
  if (r.decision != (blocked ? ismor::Decision::Slow : ismor::Decision::Tracking)) {
    state.SkipWithError("unexpected decision");
    return;
  }
  g_notes[4 + state.range(0)] = std::string(blocked ? "corridor end" : "room") + ", " +
                                std::to_string(points.obstacles.length()) + " converted points, " +
                                decisionName(r.decision);
  for (auto _ : state) {
    prev = 0.3;
    benchmark::DoNotOptimize(ismor::detect_cycle(points, v, w, params, &prev));
  }
}
BENCHMARK(BM_CollisionDetector)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  registerWorstCases();
  benchmark::Initialize(&argc, argv);
  bench::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // The slowest of the blocked cases is the worst cycle.
  std::size_t worst = 0;
  double worstUs = std::nan("");
  for (std::size_t k = 0; k < g_worstCases.size(); ++k) {
    const double us = collector.us("BM_AvoiderWorst/" + std::to_string(k));
    if (std::isfinite(us) && !(us <= worstUs)) {
      worstUs = us;
      worst = k;
    }
  }
  const double typicalUs = collector.us("BM_AvoiderTypical");
  bench::row("obstacles", "avoider worst cycle", bench::duration(worstUs), "", "",
             g_worstNames[worst] + "; slowest of " + std::to_string(g_worstCases.size()) + " blocked cases");
  bench::row("obstacles", "avoider typical cycle", bench::duration(typicalUs), "", "",
             g_notes[2] + "; worst is " + bench::ratio(worstUs / typicalUs) + " typical");
  bench::row("obstacles", "laser conversion per scan", bench::duration(collector.us("BM_LaserConversion")), "", "",
             g_notes[3]);
  bench::row("obstacles", "collision detector cycle, blocked", bench::duration(collector.us("BM_CollisionDetector/0")),
             "", "", g_notes[4]);
  bench::row("obstacles", "collision detector cycle, free", bench::duration(collector.us("BM_CollisionDetector/1")),
             "", "", g_notes[5]);
  return 0;
}
