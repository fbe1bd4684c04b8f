// Generated route maps for the planner benchmark: a jittered grid of nodes,
// each joined to its right and lower neighbours and to some diagonal ones,
// with random link costs.
//
// Every coordinate and cost is a multiple of 1/64 written with six
// decimals, so the text reads back exactly and every route cost is an exact
// sum: two searches that find least-cost routes give equal costs bit for bit.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace bench {

struct RouteMap {
  struct Link {
    int a, b;
    double cost;
  };
  std::vector<double> x, y;
  std::vector<Link> links;
  std::string text;  // the route-map file
  int start = 0;     // node at one corner
  int goal = 0;      // node at the opposite corner
};

inline double sixtyFourths(double value) { return std::round(value * 64.0) / 64.0; }

inline RouteMap makeRouteMap(int nodes, unsigned seed = 1) {
  RouteMap map;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> jitter(-16, 16);       // up to a quarter metre
  std::uniform_real_distribution<double> factor(1.0, 1.5);  // a link costs its length or up to half more
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  char line[128];
  for (int k = 0; k < nodes; ++k) {
    const double x = (k % side) + jitter(rng) / 64.0;
    const double y = (k / side) + jitter(rng) / 64.0;
    map.x.push_back(x);
    map.y.push_back(y);
    std::snprintf(line, sizeof line, "n %.6f %.6f 0\n", x, y);
    map.text += line;
  }
  auto link = [&](int a, int b) {
    const double length = std::hypot(map.x[a] - map.x[b], map.y[a] - map.y[b]);
    const double cost = std::max(1.0 / 64.0, sixtyFourths(length * factor(rng)));
    map.links.push_back({a, b, cost});
    std::snprintf(line, sizeof line, "l %d %d %.6f\n", a, b, cost);
    map.text += line;
  };
  // At most right, left, down, up and two diagonals: six links a node.
  for (int k = 0; k < nodes; ++k) {
    const int col = k % side;
    if (col + 1 < side && k + 1 < nodes) link(k, k + 1);
    if (k + side < nodes) link(k, k + side);
    if (col + 1 < side && k + side + 1 < nodes && rng() % 3 == 0) link(k, k + side + 1);
  }
  map.start = 0;
  map.goal = nodes - 1;
  return map;
}

}  // namespace bench
