// The route search as it was before its queue and its traces were made
// fast, kept word for word (but for its names and the choice of a silent
// trace buffer, for benchmarks) as the reference that the
// search must match: same traces byte for byte, same routes.
#include "reference_search.h"

#include <new>

#include "trace_buffer.h"

namespace reference {
namespace {
constexpr double kGoalBound = 1e100;

void freeQueue(TD_queue_list** queue) {
  while (*queue != nullptr) {
    TD_queue_list* entry = *queue;
    *queue = entry->next;
    delete entry;
  }
}

TD_queue_list* add_queue_traced(TD_queue_list** queue, TD_node* node, TraceBuffer& trace) {
  if (queue == nullptr || node == nullptr) return nullptr;
  TD_queue_list* entry = new (std::nothrow) TD_queue_list{node, nullptr};
  if (entry == nullptr) return nullptr;
  // The key is the node's cost now, before the caller lowers it; the
  // entries are compared by their nodes' costs as they stand now.
  double key = node->cost;
  if (*queue == nullptr) {
    *queue = entry;
    trace.print("add new\n");
  } else if (key > (*queue)->node->cost) {
    entry->next = *queue;
    *queue = entry;
    trace.print("add first\n");
  } else {
    TD_queue_list* before = *queue;
    while (before->next != nullptr && !(before->next->node->cost > key)) before = before->next;
    entry->next = before->next;
    before->next = entry;
    trace.print("add \n");
  }
  return entry;
}
}  // namespace

TD_path* solve_minimum_path(TD_path* graph, bool traced) {
  if (graph == nullptr) return nullptr;
  TD_node* start = graph->start_node;
  TD_node* goal = graph->goal_node;
  // Labels start clean and the attached start node is the only source,
  // whatever earlier attachments left: the first search on a freshly made
  // graph (labels 1e10) and later ones (1e100) then agree.
  reset_labels(graph);
  if (start == nullptr || goal == nullptr) return nullptr;
  start->cost = 0;

  TraceBuffer trace = traced ? TraceBuffer() : TraceBuffer(TraceBuffer::Silent{});
  TD_queue_list* queue = nullptr;
  TD_path* route = nullptr;
  auto giveUp = [&]() -> TD_path* {
    freeQueue(&queue);
    release_path(route);
    reset_labels(graph);
    return nullptr;
  };

  if (add_queue_traced(&queue, start, trace) == nullptr) return giveUp();
  trace.print("start %f %f\n", start->x, start->y);
  trace.print("goal  %f %f\n", goal->x, goal->y);
  route = make_path();
  if (route == nullptr) return giveUp();
  double bound = kGoalBound;

  while (TD_node* v = next_queue(&queue)) {
    if (v == goal) {
      trace.print("goal\n");
      if (v->cost > bound) continue;
      if (v->cost < bound) bound = v->cost;
    } else if (v->cost > bound) {
      continue;
    }
    trace.print("%f %f %f \n", v->x, v->y, v->cost);
    for (int i = 0; i < v->link_num; ++i) {
      TD_link* link = v->link[i];
      TD_node* other = link->node_a == v ? link->node_b : link->node_a;
      double reached = v->cost + link->cost;
      if (other->cost > reached) {
        if (add_queue_traced(&queue, other, trace) == nullptr) return giveUp();
        other->prev = v;
        other->cost = reached;
      }
    }
  }

  TD_node* behind = make_node(route, goal->x, goal->y);
  if (behind == nullptr) return giveUp();
  trace.print("%f %f\n", goal->x, goal->y);
  // Predecessors never form a cycle with non-negative costs; the walk is
  // bounded all the same.
  int steps = 0;
  for (TD_node* n = goal->prev; n != nullptr && steps < graph->node_num; n = n->prev, ++steps) {
    trace.print("%f %f\n", n->x, n->y);
    TD_node* made = make_node(route, n->x, n->y);
    if (made == nullptr || make_link(route, made, behind, 1.0) == nullptr) return giveUp();
    behind = made;
  }

  reset_labels(graph);
  return route;
}

}  // namespace reference
