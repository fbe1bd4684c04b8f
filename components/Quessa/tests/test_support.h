// Helpers shared by the planner's tests.
#pragma once

#include <string>

#include "support/temp_folder.h"

using support::readFile;
using support::writeFile;

bool fileExists(const std::string& name);
// Number of blank-line-separated segments in a plot data file.
int countSegments(const std::string& text);
