// The route planner on generated route maps of 100, 300, 1,000 and 2,000
// nodes:
// - loading: the planner's reader against the same text parsed with strtod
//   into a Boost Graph Library adjacency list;
// - planning: the least-cost search (attachment of start and goal, the
//   label-correcting search, the route) as it is and as it was before its
//   queue and traces were made fast (the test reference), with the traces
//   off (a silent buffer: nothing formatted) and with the traces written to
//   /dev/null; Boost's Dijkstra as the peer. Both searches' routes are
//   checked equal, and their cost equal to Dijkstra's, before anything is
//   timed;
// - the work bound: how long a plan runs before max_search_steps' default
//   stops it, on the map among a few of 2,000 nodes whose search is longest.
// Each plan figure is the median of repeated runs, with the spread; the
// kinds of plan and Dijkstra run in turn, round by round.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_table.h"
#include "planner.h"
#include "reference_search.h"
#include "route_maps.h"

namespace {

const int kSizes[] = {100, 300, 1000, 2000};
// max_search_steps' default in the component.
constexpr long long kDefaultSearchBound = 2000000;

const bench::RouteMap& routeMap(int nodes) {
  static std::map<int, bench::RouteMap> maps;
  auto it = maps.find(nodes);
  if (it == maps.end()) it = maps.emplace(nodes, bench::makeRouteMap(nodes)).first;
  return it->second;
}

// --- the planner --------------------------------------------------------------

TD_path* plannerLoad(const bench::RouteMap& map) {
  TD_path* graph = make_path();
  load_path_text(map.text.data(), map.text.size(), graph);
  return graph;
}

enum class Search { Now, Before };

TD_path* plannerPlan(TD_path* graph, const bench::RouteMap& map, Search search = Search::Now, bool traced = true) {
  if (set_start_position(graph, map.x[map.start], map.y[map.start]) == nullptr) return nullptr;
  if (set_goal_position(graph, map.x[map.goal], map.y[map.goal]) == nullptr) return nullptr;
  if (search == Search::Before) return reference::solve_minimum_path(graph, traced);
  RouteSearch s(graph, traced);
  s.run(0);
  return s.takeRoute();
}

// --- the reference --------------------------------------------------------------

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, double>>;

struct Reference {
  Graph graph;
  std::vector<double> x, y;
};

// Reads the same records as the planner's reader ("n x y z", "l i j cost",
// every other character skipped; a cost of 0 or less is the length).
void referenceLoad(const std::string& text, Reference& ref) {
  ref.graph.clear();
  ref.x.clear();
  ref.y.clear();
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const char c = *p++;
    char* next;
    if (c == 'n') {
      double x = std::strtod(p, &next);
      double y = std::strtod(next, &next);
      std::strtod(next, &next);
      p = next;
      ref.x.push_back(x);
      ref.y.push_back(y);
      boost::add_vertex(ref.graph);
    } else if (c == 'l') {
      long i = std::strtol(p, &next, 10);
      long j = std::strtol(next, &next, 10);
      double cost = std::strtod(next, &next);
      p = next;
      const long n = static_cast<long>(ref.x.size());
      if (i < 0) i = 0;
      if (j < 0) j = 0;
      if (i >= n || j >= n) continue;
      if (cost <= 0) cost = std::hypot(ref.x[i] - ref.x[j], ref.y[i] - ref.y[j]);
      boost::add_edge(static_cast<int>(i), static_cast<int>(j), cost, ref.graph);
    }
  }
}

int nearest(const Reference& ref, double x, double y) {
  int best = -1;
  double bestDistance = 10000.0;
  for (std::size_t k = 0; k < ref.x.size(); ++k) {
    const double dx = x - ref.x[k], dy = y - ref.y[k];
    const double d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(k);
    }
  }
  return best;
}

// The route from the goal back to the start, and its cost.
std::vector<int> referencePlan(const Reference& ref, const bench::RouteMap& map, double* cost) {
  const int start = nearest(ref, map.x[map.start], map.y[map.start]);
  const int goal = nearest(ref, map.x[map.goal], map.y[map.goal]);
  const std::size_t n = boost::num_vertices(ref.graph);
  std::vector<int> prev(n);
  std::vector<double> dist(n);
  boost::dijkstra_shortest_paths(ref.graph, start, boost::predecessor_map(prev.data()).distance_map(dist.data()));
  std::vector<int> route{goal};
  for (int v = goal; v != start && prev[v] != v; v = prev[v]) route.push_back(prev[v]);
  if (cost) *cost = dist[goal];
  return route;
}

// --- equal route costs --------------------------------------------------------

// The cost of the planner's route over the generated links (the route's own
// links carry cost 1.0): its nodes are found by their coordinates.
double plannerRouteCost(const TD_path* route, const bench::RouteMap& map, bool* ok) {
  std::map<std::pair<double, double>, int> index;
  for (std::size_t k = 0; k < map.x.size(); ++k) index[{map.x[k], map.y[k]}] = static_cast<int>(k);
  std::map<std::pair<int, int>, double> cheapest;
  for (const auto& l : map.links) {
    auto key = std::minmax(l.a, l.b);
    auto it = cheapest.find(key);
    if (it == cheapest.end() || l.cost < it->second) cheapest[key] = l.cost;
  }
  *ok = route != nullptr && route->first != nullptr;
  double cost = 0;
  int previous = -1;
  for (const TD_node* n = route ? route->first : nullptr; n != nullptr; n = n->next) {
    auto at = index.find({n->x, n->y});
    if (at == index.end()) {
      *ok = false;
      break;
    }
    if (previous >= 0) {
      auto link = cheapest.find(std::minmax(previous, at->second));
      if (link == cheapest.end()) {
        *ok = false;
        break;
      }
      cost += link->second;
    }
    previous = at->second;
  }
  // The route must run from the goal to the start.
  if (route && route->first) {
    *ok = *ok && index[{route->first->x, route->first->y}] == map.goal && previous == map.start;
  }
  return cost;
}

// --- timing plans ---------------------------------------------------------------

// Repeated runs of each kind of plan, in turn round by round, so that
// they all meet the same machine: each plan on a freshly loaded graph (not
// timed), up to kMaxRuns rounds; a kind whose plans have taken
// kCellSeconds runs no more.
constexpr int kMaxRuns = 7;
constexpr double kCellSeconds = 20;
// The search as it was takes half a minute or more per plan at 2,000
// nodes: too long to repeat within the run, and one run gives no spread.
// It is timed on the maps up to this size.
constexpr int kBeforeMaxNodes = 1000;

struct Timing {
  std::vector<double> seconds;                   // sorted once complete
  std::vector<std::pair<double, double>> route;  // of the first run, goal first
  double cost = 0;
  bool valid = false;
  double total = 0;
  double median() const { return bench::percentile(seconds, 0.5); }
  std::string spread() const {
    return bench::duration(seconds.front() * 1e6) + " to " + bench::duration(seconds.back() * 1e6) + " over " +
           std::to_string(seconds.size()) + " runs";
  }
};

void timeOnePlan(const bench::RouteMap& map, Search search, bool traced, Timing& t) {
  TD_path* graph = plannerLoad(map);
  const auto t0 = std::chrono::steady_clock::now();
  TD_path* route = plannerPlan(graph, map, search, traced);
  std::fflush(stdout);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (t.seconds.empty()) {
    t.cost = plannerRouteCost(route, map, &t.valid);
    for (const TD_node* n = route ? route->first : nullptr; n != nullptr; n = n->next) t.route.emplace_back(n->x, n->y);
  }
  release_path(route);
  release_path(graph);
  t.seconds.push_back(s);
  t.total += s;
}

// The plan among seeds 1 to `seeds` of a map size whose search takes the
// most queue entries, run to the default bound: how long the planner works
// before it gives up on the largest maps.
struct BoundFigure {
  unsigned seed = 0;
  long long entries = 0;  // the whole search, without the bound
  Timing silent, traced;
};

BoundFigure boundFigure(int nodes, unsigned seeds) {
  BoundFigure f;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    const bench::RouteMap map = bench::makeRouteMap(nodes, seed);
    TD_path* graph = plannerLoad(map);
    set_start_position(graph, map.x[map.start], map.y[map.start]);
    set_goal_position(graph, map.x[map.goal], map.y[map.goal]);
    RouteSearch s(graph, false);
    s.run(0);
    if (s.steps() > f.entries) {
      f.entries = s.steps();
      f.seed = seed;
    }
    release_path(s.takeRoute());
    release_path(graph);
  }
  const bench::RouteMap map = bench::makeRouteMap(nodes, f.seed);
  for (int run = 0; run < 5; ++run) {
    for (bool traced : {false, true}) {  // in turn
      Timing& t = traced ? f.traced : f.silent;
      TD_path* graph = plannerLoad(map);
      set_start_position(graph, map.x[map.start], map.y[map.start]);
      set_goal_position(graph, map.x[map.goal], map.y[map.goal]);
      const auto t0 = std::chrono::steady_clock::now();
      {
        RouteSearch s(graph, traced);
        s.run(kDefaultSearchBound);
      }
      std::fflush(stdout);
      t.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      release_path(graph);
    }
  }
  std::sort(f.silent.seconds.begin(), f.silent.seconds.end());
  std::sort(f.traced.seconds.begin(), f.traced.seconds.end());
  return f;
}

// --- benchmarks ---------------------------------------------------------------

void BM_QuessaLoad(benchmark::State& state) {
  const bench::RouteMap& map = routeMap(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TD_path* graph = plannerLoad(map);
    state.PauseTiming();
    release_path(graph);
    state.ResumeTiming();
  }
}

void BM_ReferenceLoad(benchmark::State& state) {
  const bench::RouteMap& map = routeMap(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Reference ref;
    referenceLoad(map.text, ref);
    benchmark::DoNotOptimize(ref.graph);
    state.PauseTiming();
    ref = Reference();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_QuessaLoad)->Arg(100)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLoad)->Arg(100)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Standard output to /dev/null while the planner traces; back for the rows.
class DiscardStdout {
 public:
  DiscardStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
    ::close(null);
  }
  ~DiscardStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

// Sizes to time, from BENCH_PLAN_SIZES ("100,300"): all by default.
std::vector<int> planSizes() {
  std::vector<int> sizes;
  const char* text = std::getenv("BENCH_PLAN_SIZES");
  if (text == nullptr) return std::vector<int>(std::begin(kSizes), std::end(kSizes));
  for (const char* p = text; *p != '\0';) {
    char* end;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    if (n >= 2) sizes.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

int main(int argc, char** argv) {
  bench::Arguments args(argc, argv);
  benchmark::Initialize(&args.argc(), args.argv());
  bench::Collector collector;
  const std::vector<int> sizes = planSizes();
  struct Cells {
    Timing before, now, beforeTraced, nowTraced;
    double dijkstra = 0;
    Timing dijkstraTiming;  // timed in the same rounds, only its seconds kept
  };
  std::map<int, Cells> cells;
  BoundFigure bound;
  {
    DiscardStdout quiet;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (int nodes : sizes) {
      const bench::RouteMap& map = routeMap(nodes);
      Cells& c = cells[nodes];
      Reference ref;
      referenceLoad(map.text, ref);
      struct Kind {
        Timing* timing;
        Search search;
        bool traced;
      };
      const Kind kinds[] = {{&c.now, Search::Now, false},
                            {&c.before, Search::Before, false},
                            {&c.nowTraced, Search::Now, true},
                            {&c.beforeTraced, Search::Before, true}};
      for (int round = 0; round < kMaxRuns; ++round) {
        for (const Kind& k : kinds)
          if (k.timing->total < kCellSeconds && (k.search == Search::Now || nodes <= kBeforeMaxNodes))
            timeOnePlan(map, k.search, k.traced, *k.timing);
        const auto t0 = std::chrono::steady_clock::now();
        referencePlan(ref, map, &c.dijkstra);
        c.dijkstraTiming.seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      for (const Kind& k : kinds) std::sort(k.timing->seconds.begin(), k.timing->seconds.end());
      std::sort(c.dijkstraTiming.seconds.begin(), c.dijkstraTiming.seconds.end());
    }
    if (std::getenv("BENCH_PLAN_SIZES") == nullptr) bound = boundFigure(2000, 5);
  }
  bool allEqual = true;
  double previousLoad = 0;
  int previousNodes = 0;
  for (int nodes : kSizes) {
    const std::string n = std::to_string(nodes);
    const double load = collector.us("BM_QuessaLoad/" + n);
    const double refLoad = collector.us("BM_ReferenceLoad/" + n);
    if (!std::isfinite(load)) continue;
    std::string growth = "-";
    if (previousNodes > 0 && previousLoad > 0)
      growth = bench::num(load / previousLoad, "%.1f") + "x the time for " +
               bench::num(static_cast<double>(nodes) / previousNodes, "%.1f") + "x the nodes";
    bench::row("planner", "load " + n + " nodes", bench::duration(load), bench::duration(refLoad),
               bench::ratio(load / refLoad),
               bench::num(load * 1e3 / nodes, "%.0f") + " ns/node; " + growth + "; median of " +
                   collector.spread("BM_QuessaLoad/" + n) + "; peer " + collector.spread("BM_ReferenceLoad/" + n));
    previousLoad = load;
    previousNodes = nodes;
  }
  for (int nodes : sizes) {
    const std::string n = std::to_string(nodes);
    const Cells& c = cells[nodes];
    const double refPlan = c.dijkstraTiming.median() * 1e6;  // median of the same rounds
    const bool timedBefore = !c.before.seconds.empty() && !c.beforeTraced.seconds.empty();
    const bool same = c.now.route == c.nowTraced.route &&
                      (!timedBefore || (c.now.route == c.before.route && c.now.route == c.beforeTraced.route));
    const bool equal = same && c.now.valid && c.now.cost == c.dijkstra;
    allEqual = allEqual && equal;
    const std::string check = equal ? std::string(timedBefore ? "same route as before, " : "") + "cost " +
                                          bench::num(c.now.cost, "%.4f") + " = Dijkstra"
                                    : "ROUTES OR COSTS DIFFER";
    const std::string notTimed =
        "not timed above 1,000 nodes: the search as it was took 22 to 57 s per plan at 2,000 nodes in earlier runs";
    const auto faster = [&](const Timing& before, const Timing& now) {
      return timedBefore ? bench::num(before.median() / now.median(), "%.1f") + "x faster than before; " : "";
    };
    bench::row("planner", "plan " + n + " nodes, traces off, before",
               timedBefore ? bench::duration(c.before.median() * 1e6) : "-", "-", "-",
               timedBefore ? "median; " + c.before.spread() : notTimed);
    bench::row("planner", "plan " + n + " nodes, traces off", bench::duration(c.now.median() * 1e6),
               bench::duration(refPlan), bench::ratio(c.now.median() * 1e6 / refPlan),
               faster(c.before, c.now) + "median; " + c.now.spread() + "; " + check);
    bench::row("planner", "plan " + n + " nodes, traces to /dev/null, before",
               timedBefore ? bench::duration(c.beforeTraced.median() * 1e6) : "-", "-", "-",
               timedBefore ? "median; " + c.beforeTraced.spread() : notTimed);
    bench::row("planner", "plan " + n + " nodes, traces to /dev/null", bench::duration(c.nowTraced.median() * 1e6),
               bench::duration(refPlan), bench::ratio(c.nowTraced.median() * 1e6 / refPlan),
               faster(c.beforeTraced, c.nowTraced) + "median; " + c.nowTraced.spread());
  }
  if (bound.seed != 0) {
    const std::string what = "2000-node map seed " + std::to_string(bound.seed) + ", whose whole search takes " +
                             std::to_string(bound.entries) + " entries (the most of seeds 1 to 5)" +
                             (bound.entries > kDefaultSearchBound ? "" : "; it ends before the bound");
    bench::row("planner", "plan stopped at the work bound (2,000,000 entries), traces off",
               bench::duration(bound.silent.median() * 1e6), "-", "-",
               "median; " + bound.silent.spread() + "; " + what);
    bench::row("planner", "plan stopped at the work bound (2,000,000 entries), traces to /dev/null",
               bench::duration(bound.traced.median() * 1e6), "-", "-", "median; " + bound.traced.spread());
  }
  return allEqual ? 0 : 1;
}
