/*
 * Attaches positions to their nearest graph nodes and finds the least-cost route between the two
 * attached nodes. The search keeps its labels (cost and prev) in the graph's own nodes, so a graph
 * can carry one search at a time; they are cleaned before a search starts and when it ends. Attach
 * the start and the goal first, construct a RouteSearch, call run until it no longer returns
 * Running, then take the route.
 */
#include <cstdio>
#include <new>

#include "planner_internal.h"
#include "search_queue.h"

namespace {
// Attachment radius 100 m, as a squared distance (exclusive).
constexpr double kAttachRadiusSquared = 10000.0;
constexpr double kCleanCost = 1e100;
constexpr double kGoalBound = 1e100;

}  // namespace

TD_node* search_nearest_node_traced(TD_path* graph, double x, double y, TraceBuffer& trace) {
  trace.print("input %f %f\n", x, y);
  if (graph == nullptr) return nullptr;
  TD_node* best = nullptr;
  // Starting from the radius lets one comparison do both tests. A node 60 by 80 m away gives 3600
  // + 6400 = 10000, which is not below it, so it is not attached; 60 by 79 gives 9841 and is.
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
  // Overwritten even when no node is near enough, so an earlier attachment does not survive a
  // failed one.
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
    // Entries costing no more than the key are passed, so equals line up in order of arrival. The
    // list need not be sorted: key 4 into costs 5, 3, 7 gives 5, 3, 4, 7.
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
  if (graph->start_node == nullptr || graph->goal_node == nullptr) {
    reset_labels(graph);
    return nullptr;
  }
  RouteSearch search(graph);
  search.run(0);
  return search.takeRoute();
}

RouteSearch::RouteSearch(TD_path* graph, bool traced)
    : graph_(graph), goal_(graph->goal_node), bound_(kGoalBound), traced_(traced) {
  // Labels start clean and the attached start node is the only source,
  // whatever earlier attachments left: the first search on a freshly made
  // graph (labels 1e10) and later ones (1e100) then agree.
  reset_labels(graph_);
  TD_node* start = graph_->start_node;
  if (start == nullptr || goal_ == nullptr) {
    status_ = Status::NoMemory;
    return;
  }
  start->cost = 0;
  TraceBuffer trace = traced_ ? TraceBuffer() : TraceBuffer(TraceBuffer::Silent{});
  queue_.reset(new (std::nothrow) SearchQueue);
  if (queue_ == nullptr) {
    abandon(Status::NoMemory);
    return;
  }
  try {
    queue_->add(start);
  } catch (const std::bad_alloc&) {
    abandon(Status::NoMemory);
    return;
  }
  trace.text("add new\n");
  trace.print("start %f %f\n", start->x, start->y);
  trace.print("goal  %f %f\n", goal_->x, goal_->y);
  route_ = make_path();
  if (route_ == nullptr) abandon(Status::NoMemory);
}

RouteSearch::~RouteSearch() {
  // The graph must outlive the search, since this writes its labels. A finished route that was not
  // taken is freed below.
  if (status_ != Status::Finished) abandon(Status::NoMemory);
  release_path(route_);
}

void RouteSearch::abandon(Status why) {
  queue_.reset();
  release_path(route_);
  route_ = nullptr;
  reset_labels(graph_);
  status_ = why;
}

RouteSearch::Status RouteSearch::run(long long limit, const std::function<bool()>& pause) {
  if (status_ != Status::Running) return status_;
  TraceBuffer trace = traced_ ? TraceBuffer() : TraceBuffer(TraceBuffer::Silent{});
  long long piece = 0;
  try {
    while (!queue_->empty()) {
      // steps_ counts over all calls, so the bound covers the whole search. It is tested while
      // entries remain: a queue that empties on the last allowed entry still finishes.
      if (limit > 0 && steps_ >= limit) {
        abandon(Status::OverLimit);
        return status_;
      }
      // Asked before an entry is taken, so a pause loses nothing and status_ stays Running. piece
      // restarts at 0 in each call, so 1023 entries are taken before the first question.
      if (++piece % kPauseEvery == 0 && pause && pause()) return status_;
      TD_node* v = queue_->take();
      ++steps_;
      // The first arrival at the goal need not be the cheapest, so the search goes on until the
      // queue is empty. Once the goal is taken at cost 12, nodes dearer than 12 are dropped; a
      // node at 7 with a link of 3 lowers the goal to 10 and queues it again, and bound_ then
      // becomes 10.
      if (v == goal_) {
        trace.text("goal\n");
        if (v->cost > bound_) continue;
        if (v->cost < bound_) bound_ = v->cost;
      } else if (v->cost > bound_) {
        continue;
      }
      trace.fixedLine({v->x, v->y, v->cost}, " \n");
      for (int i = 0; i < v->link_num; ++i) {
        TD_link* link = v->link[i];
        TD_node* other = link->node_a == v ? link->node_b : link->node_a;
        double reached = v->cost + link->cost;
        if (other->cost > reached) {
          // Queued while other still has its old cost, the same order that add_queue's key depends
          // on.
          switch (queue_->add(other)) {
            case SearchQueue::Placed::New: trace.text("add new\n"); break;
            case SearchQueue::Placed::First: trace.text("add first\n"); break;
            case SearchQueue::Placed::Behind: trace.text("add \n"); break;
          }
          other->prev = v;
          other->cost = reached;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    abandon(Status::NoMemory);
    return status_;
  }
  finish(trace);
  return status_;
}

void RouteSearch::finish(TraceBuffer& trace) {
  queue_.reset();
  auto point = [&](const TD_node* n) { trace.fixedLine({n->x, n->y}, "\n"); };
  TD_node* behind = make_node(route_, goal_->x, goal_->y);
  if (behind == nullptr) return abandon(Status::NoMemory);
  point(goal_);
  // Predecessors never form a cycle with non-negative costs; the walk is
  // bounded all the same.
  int walked = 0;
  // When the goal is the start, or was never reached, it has no predecessor: the route is then the
  // goal node alone and the status is still Finished.
  for (TD_node* n = goal_->prev; n != nullptr && walked < graph_->node_num; n = n->prev, ++walked) {
    point(n);
    TD_node* made = make_node(route_, n->x, n->y);
    if (made == nullptr || make_link(route_, made, behind, 1.0) == nullptr) return abandon(Status::NoMemory);
    behind = made;
  }
  // Must follow the walk, which reads the prev fields cleared here.
  reset_labels(graph_);
  status_ = Status::Finished;
}

TD_path* RouteSearch::takeRoute() {
  if (status_ != Status::Finished) return nullptr;
  TD_path* route = route_;
  // Ownership passes to the caller: a second call gives null and the destructor has no route to
  // free.
  route_ = nullptr;
  return route;
}
