// The plot of graph and route: the data files "path" (the graph) and
// "path2" (the route) in the working directory, drawn by gnuplot.
#pragma once

#include <string>
#include <vector>

#include "planner.h"
#include "rtc/Result.h"

// Appends one segment "x_a y_a \nx_b y_b\n\n" for every link of every node,
// nodes in list order and links in array order (so each link twice).
void write_path(const TD_path* path, std::string& text);

// Replaces the file whole: the text goes into a temporary beside it, which
// is then renamed over it, so a reader never sees it half-written.
RTC::Result<> replace_file(const std::string& name, const std::string& text);

// Starts gnuplot on the first plot of the process, writes both data files
// and asks gnuplot to draw them. Nothing here stops the plan: a problem worth
// reporting goes into *problems, and the caller carries on.
void draw_path(const TD_path* graph, const TD_path* route, std::vector<std::string>* problems);
