/*
 * Reads pixels back from an X server so that a test can check what a window shows. grabWindow
 * searches the window tree by title and copies that part of the screen as BGR; locate finds a
 * known picture inside such an image.
 */
#include "window_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace brastel_test {

cv::Mat grabWindow(const std::string& displayName, const std::string& title) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return cv::Mat();
  const Window root = DefaultRootWindow(display);

  // The first viewable window with that title (a closed one may linger
  // unmapped until its toolkit gets round to destroying it).
  std::function<Window(Window)> find = [&](Window w) -> Window {
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name != nullptr) {
      const bool match = title == name;
      XFree(name);
      XWindowAttributes a;
      if (match && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable) return w;
    }
    Window rootReturn, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, w, &rootReturn, &parent, &children, &count)) {
      // The search descends through the whole tree, because a window manager may wrap a titled
      // window in a frame of its own, and it stops at the first match.
      for (unsigned int i = 0; i < count && found == 0; ++i) found = find(children[i]);
      if (children) XFree(children);
    }
    return found;
  };

  // Read from the root window over the window's area (clipped to the
  // screen): reading the window itself fails for parts off the screen.
  cv::Mat out;
  const Window window = find(root);
  XWindowAttributes attributes, screen;
  int x0 = 0, y0 = 0;
  Window child;
  if (window != 0 && XGetWindowAttributes(display, window, &attributes) &&
      XGetWindowAttributes(display, root, &screen) &&
      XTranslateCoordinates(display, window, root, 0, 0, &x0, &y0, &child)) {
    const cv::Rect area =
        cv::Rect(x0, y0, attributes.width, attributes.height) & cv::Rect(0, 0, screen.width, screen.height);
    // A zero area means that the window lies wholly off the screen; out then stays empty, as it
    // does when no window was found.
    XImage* image = area.area() > 0
                        ? XGetImage(display, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap)
                        : nullptr;
    if (image != nullptr) {
      out.create(area.height, area.width, CV_8UC3);
      for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          // This relies on red being in bits 16 to 23 of the pixel: 0xff0000 becomes (0, 0, 255),
          // which is red in BGR order.
          out.at<cv::Vec3b>(y, x) = cv::Vec3b(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
        }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return out;
}

cv::Point locate(const cv::Mat& image, const cv::Mat& part) {
  if (image.empty() || part.empty() || image.cols < part.cols || image.rows < part.rows) return cv::Point(-1, -1);
  // Comparing the top-left pixel first avoids a full difference where that pixel already differs.
  // Both images must be CV_8UC3.
  const cv::Vec3b first = part.at<cv::Vec3b>(0, 0);
  for (int y = 0; y + part.rows <= image.rows; ++y)
    for (int x = 0; x + part.cols <= image.cols; ++x) {
      if (image.at<cv::Vec3b>(y, x) != first) continue;
      cv::Mat diff;
      cv::absdiff(image(cv::Rect(x, y, part.cols, part.rows)), part, diff);
      // countNonZero takes one channel, so reshape(1) views a colour pixel as three values, and
      // one differing channel is enough to reject the position.
      if (cv::countNonZero(diff.reshape(1)) == 0) return cv::Point(x, y);
    }
  return cv::Point(-1, -1);
}

}  // namespace brastel_test
