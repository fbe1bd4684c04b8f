// A virtual X server for tests: Xvfb on a free display number, started with
// fork/exec, and a look at what it shows.
#pragma once

#include <sys/types.h>

#include <string>

#include <opencv2/core.hpp>

namespace brastel_test {

class XvfbDisplay {
 public:
  XvfbDisplay();   // starts the server; check running()
  ~XvfbDisplay();  // stops it
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& name() const { return name_; }  // ":N"
  // The server goes away at once, as a crashed one does.
  void kill();
  // For failure messages: whether the server still runs, else its output.
  std::string status() const;

 private:
  bool start(int number);
  std::string readLog() const;
  pid_t pid_ = -1;
  std::string name_;
  std::string log_;
  mutable bool ended_ = false;  // reaped by status()
};

// The contents of the top-level window titled `title` on `display`, as a
// BGR image; empty when there is no such window (yet).
cv::Mat grabWindow(const std::string& display, const std::string& title);

// Where `part` appears exactly inside `image`; (-1, -1) when nowhere.
cv::Point locate(const cv::Mat& image, const cv::Mat& part);

}  // namespace brastel_test
