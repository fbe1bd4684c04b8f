// Helpers shared by the planner's tests.
#pragma once

#include <string>

// A fresh temporary folder that is the working directory while this lives,
// so files the code writes there ("path", "path2") never reach the sources.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  std::string previous_;
};

void writeFile(const std::string& name, const std::string& text);
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);
// Number of blank-line-separated segments in a plot data file.
int countSegments(const std::string& text);
