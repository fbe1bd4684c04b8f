// The route planner against a reference on the same generated route maps of
// 100, 1,000 and 10,000 nodes:
// - loading: the planner's reader against the same text parsed with strtod
//   into a Boost Graph Library adjacency list;
// - planning: attaching start and goal to their nearest nodes and the
//   least-cost search (the planner's label-correcting search) against the
//   same attachment and Boost's Dijkstra, each building the route.
// The planner prints its traces on standard output; they go to /dev/null
// while the benchmarks run. The route costs of both are checked for
// equality before anything is timed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>

#include "bench_table.h"
#include "planner.h"
#include "route_maps.h"

namespace {

const int kSizes[] = {100, 1000, 10000};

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

TD_path* plannerPlan(TD_path* graph, const bench::RouteMap& map) {
  if (set_start_position(graph, map.x[map.start], map.y[map.start]) == nullptr) return nullptr;
  if (set_goal_position(graph, map.x[map.goal], map.y[map.goal]) == nullptr) return nullptr;
  return solve_minimum_path(graph);
}

// --- the reference --------------------------------------------------------------

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS,
                                    boost::no_property,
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
  boost::dijkstra_shortest_paths(ref.graph, start,
                                 boost::predecessor_map(prev.data()).distance_map(dist.data()));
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

struct CostCheck {
  double planner = 0, reference = 0;
  double plannerSeconds = 0;  // one plan, in the probe
  bool finished = false;      // the probe's plan ended within the budget
  bool valid = false;
  bool equal() const { return finished && valid && planner == reference; }
};
std::map<int, CostCheck> g_checks;

double budgetSeconds() {
  const char* text = std::getenv("BENCH_PLAN_BUDGET");
  const double budget = text ? std::atof(text) : 0;
  return budget > 0 ? budget : 20.0;
}

// The search's work grows much faster than the graph on some maps, so one
// plan is first made in a child process that is stopped when it overruns
// the budget. It reports the route's cost and the time of that plan.
void probePlanner(const bench::RouteMap& map, CostCheck& check) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(fds[0]);
    TD_path* graph = plannerLoad(map);
    const auto t0 = std::chrono::steady_clock::now();
    TD_path* route = plannerPlan(graph, map);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bool valid = false;
    const double cost = plannerRouteCost(route, map, &valid);
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%.17g %.17g %d\n", seconds, cost, valid ? 1 : 0);
    if (::write(fds[1], text, static_cast<std::size_t>(length)) != length) ::_exit(2);
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(fds[1]);
  struct pollfd p = {fds[0], POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(budgetSeconds() * 1000));
  char text[128] = {0};
  if (ready == 1 && ::read(fds[0], text, sizeof text - 1) > 0) {
    int valid = 0;
    if (std::sscanf(text, "%lf %lf %d", &check.plannerSeconds, &check.planner, &valid) == 3) {
      check.finished = true;
      check.valid = valid == 1;
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
}

void checkCosts(int nodes) {
  const bench::RouteMap& map = routeMap(nodes);
  CostCheck check;
  probePlanner(map, check);
  Reference ref;
  referenceLoad(map.text, ref);
  referencePlan(ref, map, &check.reference);
  g_checks[nodes] = check;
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

void BM_QuessaPlan(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const CostCheck& check = g_checks[nodes];
  if (!check.finished) {
    state.SkipWithError("one plan took longer than the budget");
    return;
  }
  if (!check.equal()) {
    state.SkipWithError("route costs differ from the reference");
    return;
  }
  const bench::RouteMap& map = routeMap(nodes);
  TD_path* graph = plannerLoad(map);
  for (auto _ : state) {
    TD_path* route = plannerPlan(graph, map);
    release_path(route);
  }
  release_path(graph);
}

void BM_ReferencePlan(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const bench::RouteMap& map = routeMap(nodes);
  Reference ref;
  referenceLoad(map.text, ref);
  for (auto _ : state) {
    double cost;
    std::vector<int> route = referencePlan(ref, map, &cost);
    benchmark::DoNotOptimize(route.data());
  }
}

BENCHMARK(BM_QuessaLoad)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLoad)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuessaPlan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferencePlan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::Collector collector;
  {
    DiscardStdout quiet;
    for (int nodes : kSizes) checkCosts(nodes);
    benchmark::RunSpecifiedBenchmarks(&collector);
  }
  bool allEqual = true;
  double previousLoad = 0;
  int previousNodes = 0;
  for (int nodes : kSizes) {
    const std::string n = std::to_string(nodes);
    const CostCheck& check = g_checks[nodes];
    allEqual = allEqual && (check.equal() || !check.finished);
    const double load = collector.us("BM_QuessaLoad/" + n);
    const double refLoad = collector.us("BM_ReferenceLoad/" + n);
    const double plan = collector.us("BM_QuessaPlan/" + n);
    const double refPlan = collector.us("BM_ReferencePlan/" + n);
    std::string growth = "-";
    if (previousNodes > 0 && previousLoad > 0)
      growth = bench::num(load / previousLoad, "%.1f") + "x the time for " +
               bench::num(static_cast<double>(nodes) / previousNodes, "%.0f") + "x the nodes";
    bench::row("planner", "load " + n + " nodes", bench::duration(load), bench::duration(refLoad),
               bench::ratio(load / refLoad),
               bench::num(load * 1e3 / nodes, "%.0f") + " ns/node; " + growth);
    std::string planText = bench::duration(plan), planRatio = bench::ratio(plan / refPlan), note;
    if (!check.finished) {
      planText = "> " + bench::num(budgetSeconds(), "%.0f") + " s";
      planRatio = "> " + bench::ratio(budgetSeconds() * 1e6 / refPlan);
      note = "one plan did not end within the budget (BENCH_PLAN_BUDGET); cost not checked";
    } else if (check.equal()) {
      note = "route cost " + bench::num(check.planner, "%.4f") + " = reference";
    } else {
      note = "ROUTE COST DIFFERS: " + bench::num(check.planner, "%.6f") + " vs " +
             bench::num(check.reference, "%.6f");
    }
    bench::row("planner", "plan " + n + " nodes", planText, bench::duration(refPlan), planRatio, note);
    previousLoad = load;
    previousNodes = nodes;
  }
  return allEqual ? 0 : 1;
}
