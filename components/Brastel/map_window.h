// The on-screen window of the display. Every call of one MapWindow must come
// from one thread: the GUI toolkit binds itself to the thread that opens the
// first window.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "rtc/Result.h"

namespace brastel {

// Empty when an X display is reachable; otherwise why not. Opening a window
// without one would abort the process inside the GUI toolkit, so this is
// asked before any window call.
std::string display_unavailable_reason();

class MapWindow {
 public:
  explicit MapWindow(std::string name) : m_name(std::move(name)) {}
  MapWindow(const MapWindow&) = delete;
  MapWindow& operator=(const MapWindow&) = delete;

  const std::string& name() const { return m_name; }
  bool isOpen() const { return m_open; }
  // A window that takes the size of the image shown in it.
  RTC::Result<> open();
  // Shows the image, then lets the window handle its events for up to
  // `waitMs` milliseconds; a key pressed meanwhile is ignored.
  RTC::Result<> show(const cv::Mat& image, int waitMs);
  void close();

 private:
  std::string m_name;
  bool m_open = false;
};

}  // namespace brastel
