// The fast search against the reference (the search as it was) on random
// maps: the same traces byte for byte and the same routes, run whole, in
// pieces and without traces; and the fast "%f" against printf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "planner.h"
#include "reference_search.h"
#include "route_maps.h"
#include "trace_buffer.h"

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// What one run leaves behind for comparing. A null route keeps the list empty and routeLinks at
// -1, which tells it apart from a route that is only the goal node, with 0 links.
struct Plan {
  std::string traces;
  std::vector<std::pair<double, double>> route;  // goal first
  int routeLinks = -1;
};

// Owns the loaded map for one plan: the path is released when the Graph leaves scope, so no node
// of it may be used after that.
struct Graph {
  TD_path* path = make_path();
  explicit Graph(const std::string& text) { load_path_text(text.data(), text.size(), path); }
  ~Graph() { release_path(path); }
};

// Copies the coordinates and the link count out, then releases the route, so the caller must not
// touch the route afterwards. Null is accepted and gives the empty Plan.
Plan takeRoute(TD_path* route) {
  Plan p;
  if (route == nullptr) return p;
  for (const TD_node* n = route->first; n != nullptr; n = n->next) p.route.emplace_back(n->x, n->y);
  p.routeLinks = route->link_num;
  release_path(route);
  return p;
}

// InPieces and Silent both drive RouteSearch step by step; they differ only in whether it writes
// traces.
enum class How { Reference, Whole, InPieces, Silent };

// One plan from (sx, sy) to (gx, gy); the graph is loaded quietly.
Plan plan(const std::string& map, double sx, double sy, double gx, double gy, How how) {
  // Text still waiting in stdio goes out before the redirection, or it could be counted among the
  // captured text.
  std::fflush(stdout);
  CaptureStdout();
  Graph g(map);
  std::fflush(stdout);
  // Ends the first capture and drops what loading printed, so the second one holds only the text
  // of setting the positions and of the search.
  GetCapturedStdout();
  CaptureStdout();
  TD_path* route = nullptr;
  // The goal is set only when the start was. If either fails, no search runs and the route stays
  // null.
  if (set_start_position(g.path, sx, sy) != nullptr && set_goal_position(g.path, gx, gy) != nullptr) {
    if (how == How::Reference) {
      route = reference::solve_minimum_path(g.path);
    } else if (how == How::Whole) {
      route = solve_minimum_path(g.path);
    } else {
      // The search ends with this block, before the capture is read, so anything it still holds
      // back until its destruction is compared too.
      RouteSearch search(g.path, how != How::Silent);
      int pieces = 0;
      // The callback answers false, true, false, true by turns (pieces goes 1, 2, 3, 4), and the
      // search is resumed for as long as it reports Running.
      while (search.run(0, [&] { return ++pieces % 2 == 0; }) == RouteSearch::Status::Running) {
      }
      route = search.takeRoute();
    }
  }
  std::fflush(stdout);
  Plan p = takeRoute(route);
  p.traces = GetCapturedStdout();
  // The labels are clean after every plan.
  for (const TD_node* n = g.path->first; n != nullptr; n = n->next) {
    // Exact equality is right here, because a reset label is assigned and not computed. The
    // capture is over by now, so a failure message does not end up in the traces.
    EXPECT_EQ(n->cost, 1e100);
    EXPECT_EQ(n->prev, nullptr);
  }
  return p;
}

// A map with many equal costs: small whole costs, some of cost 0 (the
// length), links repeated and to the node itself, nodes on top of one
// another and nodes without links.
std::string tiedMap(int nodes, std::mt19937& rng) {
  std::string text;
  char line[96];
  // Seven values each way give 49 different points, so a map of more than 49 nodes must have some
  // on top of one another.
  std::uniform_int_distribution<int> coordinate(0, 6);
  for (int i = 0; i < nodes; ++i) {
    std::snprintf(line, sizeof line, "n %d %d 0\n", coordinate(rng), coordinate(rng));
    text += line;
  }
  std::uniform_int_distribution<int> node(0, nodes - 1), cost(0, 3);
  for (int k = 0; k < nodes * 3; ++k) {
    std::snprintf(line, sizeof line, "l %d %d %d\n", node(rng), node(rng), cost(rng));
    text += line;
  }
  return text;
}

void expectSame(const Plan& reference, const Plan& fast, const std::string& what) {
  EXPECT_EQ(fast.route, reference.route) << what;
  EXPECT_EQ(fast.routeLinks, reference.routeLinks) << what;
  // Compared as a bool so that a failure prints the two sizes and not both whole texts.
  EXPECT_TRUE(fast.traces == reference.traces)
      << what << ": traces differ (" << fast.traces.size() << " vs " << reference.traces.size() << " bytes)";
}

TEST(SearchEquivalence, GridMapsGiveTheReferencesTracesAndRoutes) {
  int compared = 0;
  for (int nodes : {2, 9, 30, 100, 200, 300}) {
    // Four sizes with 40 seeds and two with 8 make 176 maps, which the bound of 150 at the end
    // checks loosely.
    for (unsigned seed = 1; seed <= (nodes <= 100 ? 40u : 8u); ++seed) {
      const bench::RouteMap map = bench::makeRouteMap(nodes, seed);
      const double sx = map.x[map.start], sy = map.y[map.start], gx = map.x[map.goal], gy = map.y[map.goal];
      const std::string what = std::to_string(nodes) + " nodes, seed " + std::to_string(seed);
      const Plan reference = plan(map.text, sx, sy, gx, gy, How::Reference);
      // Two failed plans would compare as equal, so the reference must have run. Its route holds
      // at least the goal, even one that cannot be reached, so this does not show that the start
      // and goal are connected.
      ASSERT_FALSE(reference.route.empty()) << what;
      expectSame(reference, plan(map.text, sx, sy, gx, gy, How::Whole), what);
      expectSame(reference, plan(map.text, sx, sy, gx, gy, How::InPieces), what + " in pieces");
      const Plan silent = plan(map.text, sx, sy, gx, gy, How::Silent);
      EXPECT_EQ(silent.route, reference.route) << what;
      // A silent search still leaves the text printed before it, while the positions are set. That
      // is the reference's text up to the first "add new", with its first six characters taken to
      // be "input ": with "add new" at 40, characters 6 to 39 are compared.
      EXPECT_EQ(silent.traces, "input " + reference.traces.substr(6, reference.traces.find("add new") - 6)) << what;
      ++compared;
    }
  }
  EXPECT_GT(compared, 150);
}

TEST(SearchEquivalence, MapsFullOfTiesGiveTheReferencesTracesAndRoutes) {
  // One generator serves all 300 maps, so a change in the number or order of draws changes every
  // later case.
  std::mt19937 rng(20);
  // The range goes one unit past the nodes' 0 to 6 on each side, so positions outside the map are
  // tried as well.
  std::uniform_real_distribution<double> position(-1, 7);
  for (int k = 0; k < 300; ++k) {
    // Sizes run from 2 to 61 nodes, each used five times.
    const int nodes = 2 + k % 60;
    const std::string map = tiedMap(nodes, rng);
    const double sx = position(rng), sy = position(rng), gx = position(rng), gy = position(rng);
    const std::string what = "tied map " + std::to_string(k);
    // An empty route is allowed here: the fast search must then come back empty too.
    const Plan reference = plan(map, sx, sy, gx, gy, How::Reference);
    expectSame(reference, plan(map, sx, sy, gx, gy, How::Whole), what);
    expectSame(reference, plan(map, sx, sy, gx, gy, How::InPieces), what + " in pieces");
  }
}

TEST(FixedFormat, WritesWhatPrintfWrites) {
  // The sign is written before rounding, so -0.0 and -1e-7 both give "-0.000000". 999999999999.0
  // still takes the fast way, while 1e12 is the first magnitude left to printf.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                1e-7,
                                -1e-7,
                                5e-7,
                                4.9999999e-7,
                                0.0000005,
                                999999.9999995,
                                0.9999995,
                                123456789.123456789,
                                999999999999.0,
                                1e100,
                                -1e100,
                                1e12,
                                9.99999999999e11,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::nan(""),
                                -std::nan("")};
  // Exact ties at the sixth decimal (dyadic values with a 5 in the seventh).
  for (int k = -3000; k <= 3000; ++k) values.push_back(k / 128.0);
  // Mostly near misses of a tie: 1000 + 1/1024 is 1000.0009765625 and must round up to
  // 1000.000977.
  for (int k = 0; k < 2000; ++k) values.push_back(k / 1024.0 + 1000.0);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-12, 13);
  // Magnitudes reach up to 10^13, so both sides of the fast limit are covered, and the smallest
  // scales round to zero.
  for (int k = 0; k < 200000; ++k) values.push_back(unit(rng) * std::pow(10.0, scale(rng)));
  // Multiples of 1/64 = 0.015625 end within six decimals, so these must come out without any
  // rounding.
  for (int k = 0; k < 100000; ++k) values.push_back(std::round(unit(rng) * 1e9) / 64.0);
  for (double v : values) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%f", v);
    std::string written;
    {
      // The buffer hands over its text when destroyed, so this block has to close before `written`
      // is compared.
      TraceBuffer trace(&written);
      trace.fixed(v);
    }
    ASSERT_EQ(written, expected) << v;
  }
}

}  // namespace
