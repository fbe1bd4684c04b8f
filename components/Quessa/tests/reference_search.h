// The route search before it was made fast: the reference for the tests.
#pragma once

#include "planner.h"

namespace reference {
// With traced false its traces go to a silent buffer: nothing is formatted.
TD_path* solve_minimum_path(TD_path* graph, bool traced = true);
}  // namespace reference
