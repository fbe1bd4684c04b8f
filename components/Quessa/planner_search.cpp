#include <cstdio>
#include <new>

#include "planner_internal.h"

namespace {
// Attachment radius 100 m, as a squared distance (exclusive).
constexpr double kAttachRadiusSquared = 10000.0;
constexpr double kCleanCost = 1e100;
constexpr double kGoalBound = 1e100;

void freeQueue(TD_queue_list** queue) {
  while (*queue != nullptr) {
    TD_queue_list* entry = *queue;
    *queue = entry->next;
    delete entry;
  }
}
}  // namespace

TD_node* search_nearest_node_traced(TD_path* graph, double x, double y, TraceBuffer& trace) {
  trace.print("input %f %f\n", x, y);
  if (graph == nullptr) return nullptr;
  TD_node* best = nullptr;
  double bestDistance = kAttachRadiusSquared;
  TD_node* node = graph->first;
  for (int i = 0; i < graph->node_num && node != nullptr; ++i, node = node->next) {
    double dx = x - node->x;
    double dy = y - node->y;
    double d = dx * dx + dy * dy;
    if (d < bestDistance) {  // strict: the earlier of equally near nodes stays
      bestDistance = d;
      best = node;
    }
  }
  if (best != nullptr) trace.print("near  %f %f\n", best->x, best->y);
  return best;
}

TD_node* search_nearest_node(TD_path* graph, double x, double y) {
  TraceBuffer trace;
  return search_nearest_node_traced(graph, x, y, trace);
}

TD_node* set_start_position(TD_path* graph, double x, double y) {
  if (graph == nullptr) return nullptr;
  graph->start_x = x;
  graph->start_y = y;
  graph->start_node = search_nearest_node(graph, x, y);
  if (graph->start_node != nullptr) graph->start_node->cost = 0;
  return graph->start_node;
}

TD_node* set_goal_position(TD_path* graph, double x, double y) {
  if (graph == nullptr) return nullptr;
  graph->goal_x = x;
  graph->goal_y = y;
  graph->goal_node = search_nearest_node(graph, x, y);
  return graph->goal_node;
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

TD_queue_list* add_queue(TD_queue_list** queue, TD_node* node) {
  TraceBuffer trace;
  return add_queue_traced(queue, node, trace);
}

TD_node* next_queue(TD_queue_list** queue) {
  if (queue == nullptr || *queue == nullptr) return nullptr;
  TD_queue_list* head = *queue;
  *queue = head->next;
  TD_node* node = head->node;
  delete head;
  return node;
}

void reset_labels(TD_path* graph) {
  if (graph == nullptr) return;
  TD_node* node = graph->first;
  for (int i = 0; i < graph->node_num && node != nullptr; ++i, node = node->next) {
    node->flag = 0;
    node->cost = kCleanCost;
    node->prev = nullptr;
  }
}

TD_path* solve_minimum_path(TD_path* graph) {
  if (graph == nullptr) return nullptr;
  TD_node* start = graph->start_node;
  TD_node* goal = graph->goal_node;
  // Labels start clean and the attached start node is the only source,
  // whatever earlier attachments left: the first search on a freshly made
  // graph (labels 1e10) and later ones (1e100) then agree.
  reset_labels(graph);
  if (start == nullptr || goal == nullptr) return nullptr;
  start->cost = 0;

  TraceBuffer trace;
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
