// The route search before it was made fast: the reference for the tests.
#pragma once

#include "planner.h"

namespace reference {
TD_path* solve_minimum_path(TD_path* graph);
}
