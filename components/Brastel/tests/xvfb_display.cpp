#include "xvfb_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>

namespace brastel_test {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The process id that an X server wrote into its display lock file.
pid_t lockOwner(const std::string& path) {
  std::ifstream in(path);
  long pid = -1;
  in >> pid;
  return in ? static_cast<pid_t>(pid) : -1;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Numbers well above the usual desktop ones; skip any that look taken.
  for (int n = 97; n < 160 && !running(); ++n) {
    const std::string id = std::to_string(n);
    // A lock whose server has died (killed outright, a server leaves its
    // lock and socket behind) frees the number again.
    const std::string lock = "/tmp/.X" + id + "-lock", socket = "/tmp/.X11-unix/X" + id;
    const pid_t owner = lockOwner(lock);
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
      std::remove(lock.c_str());
      std::remove(socket.c_str());
    }
    if (exists(socket) || exists(lock)) continue;
    start(n);
  }
}

bool XvfbDisplay::start(int number) {
  const std::string display = ":" + std::to_string(number);
  const std::string log = "/tmp/brastel-xvfb-" + std::to_string(getpid()) + ".log";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready once its socket is there and the display's lock names our child:
  // another test may have taken the same number a moment earlier, and then
  // our server exits while the socket we see is the other one's.
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  for (int i = 0; i < 1000; ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (exists(socket) && lockOwner(lock) == pid) {
      pid_ = pid;
      name_ = display;
      log_ = log;
      return true;
    }
    usleep(10000);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

XvfbDisplay::~XvfbDisplay() {
  if (running() && !ended_) {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::remove(("/tmp/brastel-xvfb-" + std::to_string(getpid()) + ".log").c_str());
}

void XvfbDisplay::kill() {
  if (!running() || ended_) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  ended_ = true;
  // What a killed server cannot remove itself, so that the number is free.
  const std::string number = name_.substr(1);
  std::remove(("/tmp/.X" + number + "-lock").c_str());
  std::remove(("/tmp/.X11-unix/X" + number).c_str());
}

std::string XvfbDisplay::status() const {
  if (!running()) return "not started";
  int st;
  if (!ended_ && waitpid(pid_, &st, WNOHANG) == pid_) ended_ = true;
  if (ended_) return "Xvfb " + name_ + " has ended: " + readLog();
  return "Xvfb " + name_ + " is running";
}

std::string XvfbDisplay::readLog() const {
  std::ifstream in(log_);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    const cv::Rect area = cv::Rect(x0, y0, attributes.width, attributes.height) & cv::Rect(0, 0, screen.width, screen.height);
    XImage* image = area.area() > 0 ? XGetImage(display, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap)
                                    : nullptr;
    if (image != nullptr) {
      out.create(area.height, area.width, CV_8UC3);
      for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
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
  const cv::Vec3b first = part.at<cv::Vec3b>(0, 0);
  for (int y = 0; y + part.rows <= image.rows; ++y)
    for (int x = 0; x + part.cols <= image.cols; ++x) {
      if (image.at<cv::Vec3b>(y, x) != first) continue;
      cv::Mat diff;
      cv::absdiff(image(cv::Rect(x, y, part.cols, part.rows)), part, diff);
      if (cv::countNonZero(diff.reshape(1)) == 0) return cv::Point(x, y);
    }
  return cv::Point(-1, -1);
}

}  // namespace brastel_test
