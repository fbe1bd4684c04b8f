// Route planner: the route graph read from a route-map file, and the
// least-cost search from a start position to a goal position over it.
//
// Plain records, each allocated on its own and freed on its own; the
// functions print their traces to standard output (buffered, written out
// before each function returns) and keep no state of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "rtc/Result.h"

struct TD_node;

// An undirected link; it stands in the link array of both of its ends.
struct TD_link {
  double cost;
  double spare[4];
  TD_node* node_a;
  TD_node* node_b;
};

struct TD_node {
  double x, y;
  int flag;
  double cost;  // search label: 1e10 when made, 1e100 after a search
  int link_num;
  TD_link* link[8];
  TD_node* prev;  // predecessor towards the start during a search
  TD_node* next;  // next node of the owning TD_path's list
};

// A route graph, or a route (a chain from the goal back to the start).
struct TD_path {
  TD_node* first;
  TD_node* last;
  double start_x, start_y;
  TD_node* start_node;
  double goal_x, goal_y;
  TD_node* goal_node;
  int node_num;
  int link_num;
};

// One entry of the search queue.
struct TD_queue_list {
  TD_node* node;
  TD_queue_list* next;
};

constexpr int kMaxLinksPerNode = 8;
// A route-map file larger than this is refused: a route map is a few
// kilobytes, and the bound keeps a wrong name from exhausting activation.
constexpr std::size_t kMaxRouteMapBytes = 4u << 20;

// Graph records.
TD_path* make_path();
TD_node* make_node(TD_path* path, double x, double y);
// Null when an end is missing, when either end has no room for the link
// (a link from a node to itself takes two places), or when memory runs out.
TD_link* make_link(TD_path* path, TD_node* a, TD_node* b, double cost);
TD_node* nth_node(TD_path* path, int index);
int delete_link(TD_path* path, TD_link* link);
int delete_node(TD_path* path, TD_node* node);
void delete_path(TD_path* path);
// Frees a graph or route like delete_path, without printing anything.
void release_path(TD_path* path);

// Reads a route-map file into `path`: 1 when the file was opened and read,
// 0 when not ("cannot open the assigned file." on standard error). Only a
// regular file of at most `max_bytes` is read; the second form says why not.
int load_path_file(const char* name, TD_path* path);
RTC::Result<> load_path_file(const char* name, TD_path* path, std::size_t max_bytes);
// Reads route-map text already in memory.
void load_path_text(const char* text, std::size_t length, TD_path* path);

// Least-cost search.
TD_node* search_nearest_node(TD_path* graph, double x, double y);
TD_node* set_start_position(TD_path* graph, double x, double y);
TD_node* set_goal_position(TD_path* graph, double x, double y);
TD_queue_list* add_queue(TD_queue_list** queue, TD_node* node);
TD_node* next_queue(TD_queue_list** queue);
// The route from the goal node back to the start node, as a new TD_path
// (free it with delete_path). Null, with the graph's labels made clean and
// nothing printed, when the start or the goal is not attached; null also
// when memory runs out. Runs to the end, however long that takes: the
// component runs a RouteSearch in pieces instead.
TD_path* solve_minimum_path(TD_path* graph);

class SearchQueue;
class TraceBuffer;

// The search of solve_minimum_path (same order of work, same route, same
// traces), run in pieces and under a bound on its work: the number of
// entries it takes from its queue.
class RouteSearch {
 public:
  enum class Status {
    Running,    // paused: call run again
    Finished,   // the route is ready
    OverLimit,  // abandoned at the bound
    NoMemory,   // abandoned
  };
  // Starts a search from the graph's attached start node to its attached
  // goal node (both must be attached). Without traces nothing is formatted.
  explicit RouteSearch(TD_path* graph, bool traced = true);
  // A search not finished is abandoned: its queue and route are freed and
  // the graph's labels made clean.
  ~RouteSearch();
  RouteSearch(const RouteSearch&) = delete;
  RouteSearch& operator=(const RouteSearch&) = delete;

  // Works until the search ends, `limit` entries have been taken in all (0:
  // no bound), or `pause`, asked every kPauseEvery entries, says to stop for
  // now. The traces of each piece are on standard output when it returns.
  Status run(long long limit, const std::function<bool()>& pause = {});
  Status status() const { return m_status; }
  // Entries taken from the queue so far.
  long long steps() const { return m_steps; }
  // The route, once Finished; the caller frees it.
  TD_path* takeRoute();

  static constexpr long long kPauseEvery = 1024;

 private:
  void finish(TraceBuffer& trace);
  void abandon(Status why);

  TD_path* m_graph;
  TD_node* m_goal;
  std::unique_ptr<SearchQueue> m_queue;
  TD_path* m_route = nullptr;
  double m_bound;
  long long m_steps = 0;
  bool m_traced;
  Status m_status = Status::Running;
};
// Makes every label of the graph clean (cost 1e100, no predecessor, flag 0).
void reset_labels(TD_path* graph);
