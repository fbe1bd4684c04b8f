// Costs of the obstacle checks per cycle, on 682-reading scans:
// - the obstacle avoider's worst cycle: the slowest scene that a search
//   finds (scene_search.h), seeded with two hand-made blocked scenes and the
//   kept fixtures (bench/scenes), timed cycle by cycle (p50, p99, max, over
//   repeats) at 682 readings and as denser range finders of 1440 and 4000
//   readings see it (BENCH_SEARCH_RANDOM, BENCH_SEARCH_CLIMB, BENCH_REPEATS,
//   BENCH_CYCLES set the effort; BENCH_SAVE_SCENE=file keeps the scene found);
// - its typical cycle: the laser converter's points of a room, the command
//   free and tracked after one arc check;
// - the laser converter per scan;
// - the collision detector per cycle, command blocked (slowed) and free.
// The decision of each cycle is checked before it is timed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "avoider.h"
#include "bench_table.h"
#include "detector.h"
#include "laser_scan.h"
#include "nearest.h"
#include "scan_scenes.h"
#include "scene_search.h"

namespace {

// A range finder of 682 readings over 240 degrees, at the robot's centre.
constexpr int kReadings = 682;
constexpr double kFirstDeg = -120.0;
constexpr double kStepDeg = 240.0 / (kReadings - 1);

// A hand-made blocked scene as a search seed: every echo of the scan as a
// point, the command 0.6 m/s straight into it, the last output 0.1 m/s.
bench::AvoiderScene handMade(const char* origin, const std::vector<bench::Wall>& walls) {
  bench::AvoiderScene s;
  s.origin = origin;
  const RTC::TimedLongSeq scan = bench::scanOf(walls, kReadings, kFirstDeg, kStepDeg, 0.0, 0.0);
  for (CORBA::ULong i = 0; i < scan.data.length(); ++i) s.mm.push_back(scan.data[i]);
  s.v = 0.6;
  s.last = {0.1, 0.0};
  return s;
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

std::string g_notes[8];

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

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::string sceneNote(const bench::AvoiderScene& s) {
  const RTC::TimedObstacles points = bench::scenePoints(s);
  const kestrune::CycleResult r = bench::runScene(s, points);
  kestrune::AvoiderState state = s.last;
  if (state.prevVx < 0.05) state.prevVx = 0.05;
  const kestrune::Candidate c = kestrune::search_candidates(s.v, s.w, kestrune::AvoiderParams(), state);
  const int beyond = static_cast<int>(points.obstacles.length()) - kGridMaxPoints;
  return s.origin + "; " + std::to_string(points.obstacles.length()) + " points" +
         (beyond > 0 ? " (" + std::to_string(beyond) + " more than the grid holds)" : std::string()) + ", command (" +
         bench::num(s.v, "%.3f") + ", " + bench::num(s.w, "%.3f") + "), last output (" +
         bench::num(s.last.prevVx, "%.3f") + ", " + bench::num(s.last.prevVa, "%.3f") + "), " +
         decisionName(r.decision) + ", " + std::to_string(c.tried) + " candidates in bounds";
}

// p50, p99 and max per cycle over `cycles` cycles, `repeats` times: the
// median of each over the repeats, and their range.
void worstRows(const bench::AvoiderScene& scene, int repeats, int cycles) {
  std::vector<double> p50, p99, top;
  for (int k = 0; k < repeats; ++k) {
    const std::vector<double> t = bench::cycleTimes(scene, cycles);
    p50.push_back(bench::percentile(t, 0.5));
    p99.push_back(bench::percentile(t, 0.99));
    top.push_back(t.back());
  }
  const std::string readings = std::to_string(scene.mm.size()) + " readings";
  const std::string over = " over " + std::to_string(repeats) + " repeats of " + std::to_string(cycles) + " cycles";
  auto emit = [&](const char* what, std::vector<double> v, const std::string& note) {
    std::sort(v.begin(), v.end());
    bench::row("obstacles", std::string("avoider searched worst cycle ") + what + ", " + readings,
               bench::duration(bench::percentile(v, 0.5)), "", "",
               "spread " + bench::duration(v.front()) + " to " + bench::duration(v.back()) + over + note);
  };
  emit("p50", p50, "; " + sceneNote(scene));
  emit("p99", p99, "");
  emit("max", top, "");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Arguments args(argc, argv);
  benchmark::Initialize(&args.argc(), args.argv());
  bench::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  // The worst scene: searched from random scenes, the hand-made ones and the
  // kept fixtures, at 682 readings; then the same scene seen by denser
  // range finders.
  std::vector<bench::AvoiderScene> seeds = {handMade("corridor end", bench::corridorEnd(0.35, 0.8)),
                                            handMade("post ahead", bench::postAhead(0.35, 0.2, 3.0, 3.0))};
  // The kept fixtures: the slowest scenes found against the current searches
  // and against the plain ones they replaced (BENCH_SCENE_FILE: one other).
  std::vector<std::string> fixtures = {std::string(BENCH_SCENE_DIR) + "/avoider_worst_682.txt",
                                       std::string(BENCH_SCENE_DIR) + "/avoider_worst_682_plain_search.txt"};
  if (const char* other = std::getenv("BENCH_SCENE_FILE")) fixtures = {other};
  for (const std::string& fixture : fixtures) {
    bench::AvoiderScene kept;
    if (bench::readScene(fixture, &kept)) {
      seeds.push_back(kept);
    } else {
      std::fprintf(stderr, "bench_obstacles: no fixture in %s\n", fixture.c_str());
    }
  }
  bench::SceneSearch search(kReadings, static_cast<unsigned>(envInt("BENCH_SEARCH_SEED", 1)));
  const bench::AvoiderScene worst =
      search.run(envInt("BENCH_SEARCH_RANDOM", 500), envInt("BENCH_SEARCH_CLIMB", 400), seeds);
  if (const char* save = std::getenv("BENCH_SAVE_SCENE")) {
    if (!bench::writeScene(save, worst)) std::fprintf(stderr, "bench_obstacles: cannot write %s\n", save);
  }
  const int repeats = envInt("BENCH_REPEATS", 5), cycles = envInt("BENCH_CYCLES", 2000);
  for (int readings : {682, 1440, 4000}) worstRows(bench::resampled(worst, readings), repeats, cycles);

  const auto timed = [&](const char* measure, const std::string& name, const std::string& note) {
    bench::row("obstacles", measure, bench::duration(collector.us(name)), "", "",
               note + "; median of " + collector.spread(name));
  };
  timed("avoider typical cycle", "BM_AvoiderTypical", g_notes[2]);
  timed("laser conversion per scan", "BM_LaserConversion", g_notes[3]);
  timed("collision detector cycle, blocked", "BM_CollisionDetector/0", g_notes[4]);
  timed("collision detector cycle, free", "BM_CollisionDetector/1", g_notes[5]);
  return 0;
}
