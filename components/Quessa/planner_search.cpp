/*
 * Attaches a start and a goal position to nearby graph nodes, searches the graph for the cheapest
 * route between them and returns it as a new path. The attachments are stored in the graph first;
 * solve_minimum_path() then drives a RouteSearch through run() and takeRoute(). A search keeps its
 * labels (cost and prev) in the graph's own nodes, so two searches must not use one graph at the
 * same time. The labels are cleaned when a search starts, finishes or is given up. The linked-list
 * queue and SearchQueue share one insertion rule, which does not keep entries sorted by cost.
 */
#include <cstdio>
#include <new>

#include "planner_internal.h"
#include "search_queue.h"

namespace {
// Attachment radius 100 m, as a squared distance (exclusive).
constexpr double kAttachRadiusSquared = 10000.0;
// Has to lie above real route costs: a node is entered only when its cost falls.
constexpr double kCleanCost = 1e100;
constexpr double kGoalBound = 1e100;

}  // namespace

// Compares squared distances, so no root is needed: a node exactly 100 m away gives 10000, which
// is not below the limit, and stays unattached. Returns null when no node is near enough.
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

// The position is stored even when no node is in reach; start_node is then null and
// solve_minimum_path() returns null.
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

// The list owns its entries but not the nodes. On a null argument or failed allocation the queue
// stays as it was and null comes back.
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
    // The head has been compared already, so the walk starts behind it. With costs 9, 3, 7 and key
    // 5 the result is 9, 3, 5, 7; an entry of equal cost stays in front of the new one.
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

// Frees the entry and leaves the node to the graph. Null means an empty queue.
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
  // A failed constructor needs no check here: run() returns at once unless the status is Running,
  // and takeRoute() gives null unless it is Finished.
  RouteSearch search(graph);
  search.run(0);
  return search.takeRoute();
}

RouteSearch::RouteSearch(TD_path* graph, bool traced)
    : m_graph(graph), m_goal(graph->goal_node), m_bound(kGoalBound), m_traced(traced) {
  // Labels start clean and the attached start node is the only source,
  // whatever earlier attachments left: the first search on a freshly made
  // graph (labels 1e10) and later ones (1e100) then agree.
  reset_labels(m_graph);
  TD_node* start = m_graph->start_node;
  // Without both ends there is nothing to search; the status set here keeps run() from touching
  // the queue, which was not created.
  if (start == nullptr || m_goal == nullptr) {
    m_status = Status::NoMemory;
    return;
  }
  start->cost = 0;
  TraceBuffer trace = m_traced ? TraceBuffer() : TraceBuffer(TraceBuffer::Silent{});
  m_queue.reset(new (std::nothrow) SearchQueue);
  if (m_queue == nullptr) {
    abandon(Status::NoMemory);
    return;
  }
  try {
    m_queue->add(start);
  } catch (const std::bad_alloc&) {
    abandon(Status::NoMemory);
    return;
  }
  trace.text("add new\n");
  trace.print("start %f %f\n", start->x, start->y);
  trace.print("goal  %f %f\n", m_goal->x, m_goal->y);
  m_route = make_path();
  if (m_route == nullptr) abandon(Status::NoMemory);
}

// An unfinished search still has labels in the graph, so the graph must outlive it. After Finished
// only a route nobody took is left to release.
RouteSearch::~RouteSearch() {
  if (m_status != Status::Finished) abandon(Status::NoMemory);
  release_path(m_route);
}

void RouteSearch::abandon(Status why) {
  m_queue.reset();
  release_path(m_route);
  m_route = nullptr;
  reset_labels(m_graph);
  m_status = why;
}

RouteSearch::Status RouteSearch::run(long long limit, const std::function<bool()>& pause) {
  // Also guards the queue pointer: abandon() and finish() both release the queue and leave a
  // status other than Running.
  if (m_status != Status::Running) return m_status;
  TraceBuffer trace = m_traced ? TraceBuffer() : TraceBuffer(TraceBuffer::Silent{});
  long long piece = 0;
  try {
    while (!m_queue->empty()) {
      // m_steps counts across calls, so pausing does not renew the allowance. With limit 100 the
      // search may take 100 entries and is given up only if more are waiting; 0 means no limit.
      if (limit > 0 && m_steps >= limit) {
        abandon(Status::OverLimit);
        return m_status;
      }
      // Asked before an entry is taken, so nothing is lost: the status stays Running, and the next
      // run() goes on with the same queue and labels.
      if (++piece % kPauseEvery == 0 && pause && pause()) return m_status;
      TD_node* v = m_queue->take();
      ++m_steps;
      if (v == m_goal) {
        trace.text("goal\n");
        if (v->cost > m_bound) continue;
        // Reaching the goal does not end the search, as the queue is not in cost order. It only
        // lowers the bound, and dearer nodes are then dropped until the queue is empty.
        if (v->cost < m_bound) m_bound = v->cost;
      } else if (v->cost > m_bound) {
        continue;
      }
      trace.fixedLine({v->x, v->y, v->cost}, " \n");
      for (int i = 0; i < v->link_num; ++i) {
        TD_link* link = v->link[i];
        TD_node* other = link->node_a == v ? link->node_b : link->node_a;
        double reached = v->cost + link->cost;
        // Strict, so an equally cheap way neither replaces the first one nor queues the node
        // again; links of cost 0 therefore cannot keep the search going in circles.
        if (other->cost > reached) {
          // Queue first, lower afterwards: the key is the old cost. A node met for the first time
          // has key 1e100 and goes ahead of a head whose cost is already lowered to, say, 5.
          // Swapping the steps would change the search order.
          switch (m_queue->add(other)) {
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
    return m_status;
  }
  finish(trace);
  return m_status;
}

// Copies the prev chain into the route, goal first, and links each new node to the one made before
// it. A goal without prev, either unreached or the same node as the start, gives a route of one
// node.
void RouteSearch::finish(TraceBuffer& trace) {
  m_queue.reset();
  auto point = [&](const TD_node* n) { trace.fixedLine({n->x, n->y}, "\n"); };
  TD_node* behind = make_node(m_route, m_goal->x, m_goal->y);
  if (behind == nullptr) return abandon(Status::NoMemory);
  point(m_goal);
  // Predecessors never form a cycle with non-negative costs; the walk is
  // bounded all the same.
  int walked = 0;
  for (TD_node* n = m_goal->prev; n != nullptr && walked < m_graph->node_num; n = n->prev, ++walked) {
    point(n);
    TD_node* made = make_node(m_route, n->x, n->y);
    if (made == nullptr || make_link(m_route, made, behind, 1.0) == nullptr) return abandon(Status::NoMemory);
    behind = made;
  }
  // Only now may the labels go, because the walk above reads prev.
  reset_labels(m_graph);
  m_status = Status::Finished;
}

// Ownership passes to the caller; a second call returns null.
TD_path* RouteSearch::takeRoute() {
  if (m_status != Status::Finished) return nullptr;
  TD_path* route = m_route;
  m_route = nullptr;
  return route;
}
