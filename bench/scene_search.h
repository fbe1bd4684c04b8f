// The search for the obstacle avoider's slowest cycle: a scene is one scan
// of a range finder at the robot's centre over 240 degrees (readings in
// millimetres, in angle order, as a real scan comes), the command and the
// last output. Random scenes (walls, boxes, combs, fences) are timed first;
// the slowest are then hill-climbed by small changes that keep a change
// when it makes the cycle slower. The slowest scene found can be written
// to a file and read back, so that a benchmark keeps it as a fixture.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "avoider.h"
#include "scan_scenes.h"

namespace bench {

constexpr double kSceneFirstDeg = -120.0;
constexpr double kSceneSpanDeg = 240.0;
constexpr int kNearestEchoMm = 210;  // nearer is a stop, which is cheap
constexpr int kFarthestEchoMm = 5600;

struct AvoiderScene {
  std::string origin;   // how it was made
  std::vector<int> mm;  // readings in angle order; 0 is no echo
  double v = 0.6, w = 0.0;
  kestrune::AvoiderState last{0.3, 0.0};
};

inline double sceneStepDeg(std::size_t readings) { return kSceneSpanDeg / static_cast<double>(readings - 1); }

inline RTC::TimedObstacles scenePoints(const AvoiderScene& s) {
  RTC::TimedLongSeq scan{};
  scan.data.length(static_cast<CORBA::ULong>(s.mm.size()));
  for (std::size_t i = 0; i < s.mm.size(); ++i) scan.data[static_cast<CORBA::ULong>(i)] = s.mm[i];
  return pointsOf(scan, kSceneFirstDeg, sceneStepDeg(s.mm.size()));
}

// The same scene seen by a denser range finder: each reading takes the
// nearest reading of the original in angle.
inline AvoiderScene resampled(const AvoiderScene& s, int readings) {
  AvoiderScene out = s;
  out.mm.assign(static_cast<std::size_t>(readings), 0);
  const double scale = static_cast<double>(s.mm.size() - 1) / (readings - 1);
  for (int i = 0; i < readings; ++i)
    out.mm[static_cast<std::size_t>(i)] = s.mm[static_cast<std::size_t>(std::lround(i * scale))];
  return out;
}

// One cycle as the component runs it, from the scene's last output.
inline kestrune::CycleResult runScene(const AvoiderScene& s, const RTC::TimedObstacles& points) {
  kestrune::AvoiderState state = s.last;
  return kestrune::avoid_cycle(points, s.v, s.w, kestrune::AvoiderParams(), state);
}

// Fastest of a few timed cycles [us]: the scene's own cost, with little of
// what other work on the machine adds.
inline double sceneCost(const AvoiderScene& s, int repeats = 3) {
  const RTC::TimedObstacles points = scenePoints(s);
  double best = 1e300;
  for (int k = 0; k < repeats; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runScene(s, points));
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return best;
}

// Fixture files: "command v w", "last prevVx prevVa", "origin text", then
// "readings n" and n whole millimetres.
inline bool writeScene(const std::string& path, const AvoiderScene& s) {
  std::ofstream out(path);
  out.precision(17);
  out << "# The slowest obstacle avoider scene found by bench_obstacles' search.\n";
  out << "origin " << s.origin << "\n";
  out << "command " << s.v << " " << s.w << "\n";
  out << "last " << s.last.prevVx << " " << s.last.prevVa << "\n";
  out << "readings " << s.mm.size() << "\n";
  for (std::size_t i = 0; i < s.mm.size(); ++i) out << s.mm[i] << ((i % 20 == 19) ? "\n" : " ");
  out << "\n";
  return static_cast<bool>(out);
}

inline bool readScene(const std::string& path, AvoiderScene* s) {
  std::ifstream in(path);
  std::string key;
  std::size_t readings = 0;
  while (in >> key) {
    if (key[0] == '#') {
      std::getline(in, key);
    } else if (key == "origin") {
      std::getline(in, s->origin);
      if (!s->origin.empty() && s->origin[0] == ' ') s->origin.erase(0, 1);
    } else if (key == "command") {
      in >> s->v >> s->w;
    } else if (key == "last") {
      in >> s->last.prevVx >> s->last.prevVa;
    } else if (key == "readings") {
      in >> readings;
      s->mm.resize(readings);
      for (std::size_t i = 0; i < readings && in; ++i) in >> s->mm[i];
      break;
    } else {
      return false;
    }
  }
  return in && readings >= 2;
}

class SceneSearch {
 public:
  SceneSearch(int readings, unsigned seed) : readings_(readings), random_(seed) {}

  // Times `randomScenes` random scenes, then hill-climbs the slowest few
  // (and every seed given) for `climbSteps` changes each.
  AvoiderScene run(int randomScenes, int climbSteps, const std::vector<AvoiderScene>& seeds) {
    std::vector<std::pair<double, AvoiderScene>> pool;
    for (const AvoiderScene& s : seeds) pool.push_back({sceneCost(s), s});
    std::vector<std::pair<double, AvoiderScene>> fresh;
    for (int k = 0; k < randomScenes; ++k) {
      AvoiderScene s = randomScene(k);
      fresh.push_back({sceneCost(s), s});
    }
    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < fresh.size() && k < 4; ++k) pool.push_back(fresh[k]);
    double bestCost = -1;
    AvoiderScene best;
    for (auto& start : pool) {
      double cost = start.first;
      AvoiderScene current = start.second;
      for (int step = 0; step < climbSteps; ++step) {
        AvoiderScene next = current;
        mutate(next);
        const double c = sceneCost(next);
        if (c > cost) {
          cost = c;
          current = next;
        }
      }
      // Timed again: a single lucky draw must not pick the winner.
      cost = sceneCost(current, 9);
      if (cost > bestCost) {
        bestCost = cost;
        best = current;
      }
    }
    if (best.origin.find("climbed") == std::string::npos) best.origin += ", hill-climbed";
    best.origin = best.origin.substr(0, 200);
    return best;
  }

 private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }
  int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

  static int clampMm(double metres) {
    const int mm = static_cast<int>(metres * 1000.0);
    return std::max(kNearestEchoMm, std::min(kFarthestEchoMm, mm));
  }

  void castWalls(AvoiderScene& s, const std::vector<Wall>& walls) {
    const double step = sceneStepDeg(s.mm.size());
    for (std::size_t i = 0; i < s.mm.size(); ++i) {
      const double r = castRay(walls, 0.0, 0.0, (kSceneFirstDeg + static_cast<double>(i) * step) * M_PI / 180.0);
      s.mm[i] = r > 0 && r <= kFarthestEchoMm / 1000.0 ? clampMm(r) : 0;
    }
  }

  void randomMotion(AvoiderScene& s) {
    s.v = uniform(0.05, 1.0);
    s.w = uniform(-1.0, 1.0);
    s.last.prevVx = uniform(0.0, 1.0);
    s.last.prevVa = uniform(-1.5, 1.5);
  }

  // Scenes of five kinds in turn: walls, boxes, a comb (readings that
  // alternate between near and far), a fence (posts in a row ahead), and
  // readings at random.
  AvoiderScene randomScene(int k) {
    AvoiderScene s;
    s.mm.assign(static_cast<std::size_t>(readings_), 0);
    randomMotion(s);
    switch (k % 5) {
      case 0: {
        std::vector<Wall> walls;
        for (int n = integer(1, 6); n > 0; --n)
          walls.push_back({uniform(-3, 3), uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)});
        castWalls(s, walls);
        s.origin = "random walls";
        break;
      }
      case 1: {
        std::vector<Wall> walls = room(uniform(1, 4), uniform(1, 4));
        for (int n = integer(1, 8); n > 0; --n) {
          const double x = uniform(0.3, 2.5), y = uniform(-1.5, 1.5), h = uniform(0.02, 0.3);
          walls.push_back({x - h, y - h, x + h, y - h});
          walls.push_back({x + h, y - h, x + h, y + h});
          walls.push_back({x + h, y + h, x - h, y + h});
          walls.push_back({x - h, y + h, x - h, y - h});
        }
        castWalls(s, walls);
        s.origin = "boxes in a room";
        break;
      }
      case 2: {
        const double near = uniform(0.25, 1.0), far = near + uniform(0.25, 2.0);
        const int period = integer(1, 4);
        for (std::size_t i = 0; i < s.mm.size(); ++i) s.mm[i] = clampMm((i / period) % 2 ? far : near);
        s.origin = "comb";
        break;
      }
      case 3: {
        std::vector<Wall> walls = room(4, 4);
        const double ahead = uniform(0.3, 1.2), gap = uniform(0.05, 0.3), post = uniform(0.01, 0.06);
        for (double y = -3; y < 3; y += gap + post) {
          walls.push_back({ahead, y, ahead, y + post});
          walls.push_back({ahead, y + post, ahead + post, y + post});
          walls.push_back({ahead + post, y + post, ahead + post, y});
        }
        castWalls(s, walls);
        s.origin = "fence";
        break;
      }
      default:
        for (int& r : s.mm) r = clampMm(uniform(0.2, 3.0));
        s.origin = "random readings";
        break;
    }
    return s;
  }

  void mutate(AvoiderScene& s) {
    const int n = static_cast<int>(s.mm.size());
    const int a = integer(0, n - 1);
    const int b = std::min(n, a + integer(1, 80));
    switch (integer(0, 5)) {
      case 0: {  // a flat stretch
        const int r = clampMm(uniform(0.2, 2.0));
        for (int i = a; i < b; ++i) s.mm[static_cast<std::size_t>(i)] = r;
        break;
      }
      case 1: {  // a comb stretch
        const int r1 = clampMm(uniform(0.2, 1.5)), r2 = clampMm(uniform(0.2, 3.0));
        const int period = integer(1, 3);
        for (int i = a; i < b; ++i) s.mm[static_cast<std::size_t>(i)] = ((i - a) / period) % 2 ? r2 : r1;
        break;
      }
      case 2:  // jitter
        for (int i = a; i < b; ++i) {
          int& r = s.mm[static_cast<std::size_t>(i)];
          if (r > 0) r = std::max(kNearestEchoMm, std::min(kFarthestEchoMm, r + integer(-60, 60)));
        }
        break;
      case 3:  // no echo
        for (int i = a; i < std::min(b, a + 10); ++i) s.mm[static_cast<std::size_t>(i)] = 0;
        break;
      case 4:  // the command
        s.v = std::max(0.05, std::min(1.0, s.v + uniform(-0.1, 0.1)));
        s.w = std::max(-1.0, std::min(1.0, s.w + uniform(-0.2, 0.2)));
        break;
      default:  // the last output
        s.last.prevVx = std::max(0.0, std::min(1.0, s.last.prevVx + uniform(-0.1, 0.1)));
        s.last.prevVa = std::max(-1.5, std::min(1.5, s.last.prevVa + uniform(-0.2, 0.2)));
        break;
    }
  }

  int readings_;
  std::mt19937 random_;
};

// Per-cycle times of a scene over `cycles` cycles [us], sorted.
inline std::vector<double> cycleTimes(const AvoiderScene& s, int cycles) {
  const RTC::TimedObstacles points = scenePoints(s);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(cycles));
  for (int k = 0; k < cycles; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runScene(s, points));
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace bench
