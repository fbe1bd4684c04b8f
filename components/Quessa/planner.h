// Route planner: the route graph read from a route-map file, and the
// least-cost search from a start position to a goal position over it.
//
// Plain records, each allocated on its own and freed on its own; the
// functions print their traces to standard output (buffered, written out
// before each function returns) and keep no state of their own.
#pragma once

#include <cstddef>
#include <string>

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
// 0 when not ("cannot open the assigned file." on standard error; `error`,
// when given, says why). Only a regular file of at most `max_bytes` is read.
int load_path_file(const char* name, TD_path* path);
int load_path_file(const char* name, TD_path* path, std::size_t max_bytes, std::string* error);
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
// when memory runs out.
TD_path* solve_minimum_path(TD_path* graph);
// Makes every label of the graph clean (cost 1e100, no predecessor, flag 0).
void reset_labels(TD_path* graph);
