#include "map_window.h"

#include <cstdlib>

#include <opencv2/highgui.hpp>

// Last: Xlib defines macros (Status, None, Bool) that clash with C++ names.
#include <X11/Xlib.h>

namespace brastel {

std::string display_unavailable_reason() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set";
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return std::string("cannot connect to X display \"") + name + "\"";
  XCloseDisplay(display);
  return std::string();
}

RTC::Result<> MapWindow::open() {
  try {
    cv::namedWindow(m_name, cv::WINDOW_AUTOSIZE);
  } catch (const cv::Exception& e) {
    return RTC::Error{e.what()};
  }
  m_open = true;
  return {};
}

RTC::Result<> MapWindow::show(const cv::Mat& image, int waitMs) {
  try {
    cv::imshow(m_name, image);
    cv::waitKey(waitMs);
  } catch (const cv::Exception& e) {
    return RTC::Error{e.what()};
  }
  return {};
}

void MapWindow::close() {
  if (!m_open) return;
  m_open = false;
  try {
    cv::destroyWindow(m_name);
  } catch (const cv::Exception&) {
    // Already gone (closed by the user); nothing left to release.
  }
}

}  // namespace brastel
