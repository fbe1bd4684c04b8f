// Route-map text: the graph read from arbitrary text, start and goal
// attached at arbitrary positions (NaN and infinities included), the
// least-cost route searched twice, then once more in pieces under a small
// bound on its work (finished or abandoned), everything freed.
//
// Input: a flags byte, four numbers (start x, y, goal x, y), then the text.
#include <cmath>
#include <set>

#include "fuzz_check.h"
#include "planner.h"

namespace {

// The graph's own invariants: the node list holds node_num nodes, every
// node at most eight links, and each link stands at both of its ends.
void checkGraph(const TD_path* g) {
  std::set<const TD_node*> nodes;
  int count = 0;
  for (const TD_node* n = g->first; n != nullptr; n = n->next) {
    FUZZ_CHECK(nodes.insert(n).second);  // no cycle in the list
    ++count;
    if (n->next == nullptr) FUZZ_CHECK(g->last == n);
  }
  FUZZ_CHECK(count == g->node_num);
  for (const TD_node* n : nodes) {
    FUZZ_CHECK(n->link_num >= 0 && n->link_num <= kMaxLinksPerNode);
    for (int i = 0; i < n->link_num; ++i) {
      const TD_link* l = n->link[i];
      FUZZ_CHECK(l != nullptr && (l->node_a == n || l->node_b == n));
      FUZZ_CHECK(nodes.count(l->node_a) && nodes.count(l->node_b));
    }
  }
}

// A route runs from the goal node back to the start node; when the goal
// cannot be reached it is the goal node alone.
void checkRoute(const TD_path* graph, const TD_path* route) {
  int count = 0;
  for (const TD_node* n = route->first; n != nullptr; n = n->next) {
    ++count;
    FUZZ_CHECK(count <= graph->node_num);  // a least-cost route visits a node once
  }
  FUZZ_CHECK(count == route->node_num);
  FUZZ_CHECK(count >= 1);
  if (count > 0) {
    FUZZ_CHECK(route->first->x == graph->goal_node->x || std::isnan(route->first->x));
    FUZZ_CHECK(count == 1 || route->last->x == graph->start_node->x || std::isnan(route->last->x));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The planner traces on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const double sx = in.number(), sy = in.number(), gx = in.number(), gy = in.number();
  const std::string text = in.rest();

  TD_path* graph = make_path();
  FUZZ_CHECK(graph != nullptr);
  load_path_text(text.data(), text.size(), graph);
  checkGraph(graph);
  for (int round = 0; round < 2; ++round) {
    set_start_position(graph, sx, sy);
    set_goal_position(graph, gx, gy);
    TD_path* route = solve_minimum_path(graph);
    if (route != nullptr) {
      FUZZ_CHECK(graph->start_node != nullptr && graph->goal_node != nullptr);
      checkRoute(graph, route);
      if (flags & 1)
        release_path(route);
      else
        delete_path(route);
    }
    // The search leaves clean labels for the next one.
    for (const TD_node* n = graph->first; n != nullptr; n = n->next) FUZZ_CHECK(n->prev == nullptr);
    checkGraph(graph);
  }
  set_start_position(graph, sx, sy);
  set_goal_position(graph, gx, gy);
  if (graph->start_node != nullptr && graph->goal_node != nullptr) {
    RouteSearch search(graph, (flags & 4) != 0);
    const long long limit = 1 + (flags >> 3) * 256;
    RouteSearch::Status status;
    do {
      status = search.run(limit, [] { return true; });
    } while (status == RouteSearch::Status::Running);
    FUZZ_CHECK(search.steps() <= limit);
    TD_path* route = search.takeRoute();
    FUZZ_CHECK((route != nullptr) == (status == RouteSearch::Status::Finished));
    if (route != nullptr) checkRoute(graph, route);
    release_path(route);
    // Finished or abandoned, the search leaves clean labels.
    for (const TD_node* n = graph->first; n != nullptr; n = n->next) FUZZ_CHECK(n->prev == nullptr && n->cost == 1e100);
  }
  reset_labels(graph);
  if (graph->node_num > 0 && (flags & 2)) {
    // Deleting a link takes it out at both ends.
    TD_node* n = nth_node(graph, static_cast<int>(flags >> 2) % graph->node_num);
    if (n != nullptr && n->link_num > 0) {
      delete_link(graph, n->link[0]);
      checkGraph(graph);
    }
  }
  if (flags & 1)
    release_path(graph);
  else
    delete_path(graph);
  return 0;
}
