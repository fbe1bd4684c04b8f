// Shared between the planner's sources: the traced forms of the operations,
// printing into the caller's buffer so that a whole load or search keeps its
// lines in order and writes them out in large pieces.
#pragma once

#include "planner.h"
#include "trace_buffer.h"

TD_node* nth_node_traced(TD_path* path, int index, TraceBuffer& trace);
int delete_link_traced(TD_path* path, TD_link* link, TraceBuffer& trace);
int delete_node_traced(TD_path* path, TD_node* node, TraceBuffer& trace);
TD_queue_list* add_queue_traced(TD_queue_list** queue, TD_node* node, TraceBuffer& trace);
TD_node* search_nearest_node_traced(TD_path* graph, double x, double y, TraceBuffer& trace);
