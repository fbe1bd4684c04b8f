/*
 * Writes graph and route as text files and has gnuplot draw them. draw_path() starts gnuplot if
 * needed, formats both paths with write_path(), stores them through replace_file() and sends the
 * plot command last, once both files are in place.
 */
#include "route_plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnuplot_pipe.h"

void write_path(const TD_path* path, std::string& text) {
  if (path == nullptr) return;
  char line[512];
  for (const TD_node* node = path->first; node != nullptr; node = node->next) {
    for (int i = 0; i < node->link_num; ++i) {
      const TD_link* link = node->link[i];
      // snprintf returns the full length even when the text was cut. Two coordinates of 1e300 take
      // over 300 characters each and overflow the line, so the text is then formatted again at its
      // exact size.
      int n = std::snprintf(line, sizeof line, "%f %f \n%f %f\n\n", link->node_a->x, link->node_a->y, link->node_b->x,
                            link->node_b->y);
      if (n >= 0 && static_cast<std::size_t>(n) < sizeof line) {
        text.append(line, static_cast<std::size_t>(n));
      } else if (n >= 0) {  // very large coordinates
        // One character more for the terminating null, which is trimmed off again below.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(&big[0], big.size(), "%f %f \n%f %f\n\n", link->node_a->x, link->node_a->y, link->node_b->x,
                      link->node_b->y);
        big.resize(static_cast<std::size_t>(n));
        text += big;
      }
    }
  }
}

RTC::Result<> replace_file(const std::string& name, const std::string& text) {
  auto fail = [&](const std::string& what, int e) { return RTC::Error{what + " " + name + ": " + std::strerror(e)}; };
  std::string temporary = name + ".XXXXXX";
  // The same folder keeps the rename within one file system, and O_CLOEXEC keeps the descriptor
  // out of programs started meanwhile.
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return fail("cannot create a temporary for", errno);
  // mkostemp creates the file readable by its owner only.
  fchmod(fd, 0644);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close and unlink may change errno; a write of 0 bytes sets no errno, so
      // EIO stands in.
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail("cannot write", e);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only here.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    return fail("cannot write", e);
  }
  if (::rename(temporary.c_str(), name.c_str()) != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    return fail("cannot replace", e);
  }
  return {};
}

void draw_path(const TD_path* graph, const TD_path* route, std::vector<std::string>* problems) {
  auto report = [&](const std::string& problem) {
    if (problems != nullptr && !problem.empty()) problems->push_back(problem);
  };
  GnuplotPipe& gnuplot = GnuplotPipe::process();
  // True for the first plot only, so a failed start is not tried again with each plan.
  if (gnuplot.state() == GnuplotPipe::State::NotStarted) {
    if (auto started = gnuplot.start()) {
      if (auto sent = gnuplot.send("set term x11\n"); !sent) report(sent.error());
    } else {
      report(started.error() + "; plots are off");
    }
  }

  std::string graphText, routeText;
  write_path(graph, graphText);
  write_path(route, routeText);
  auto write = [&](const char* name, const std::string& text) {
    const RTC::Result<> written = replace_file(name, text);
    if (!written) report(written.error());
    return written.ok();
  };
  const bool graphWritten = write("path", graphText);
  // Tried even if the first file failed. A null route gives an empty file, which replaces the
  // route of an earlier plan.
  const bool routeWritten = write("path2", routeText);
  if (!graphWritten || !routeWritten) return;

  // One write, so that the three commands reach gnuplot together or not at all.
  if (auto sent = gnuplot.send("set xrange [-8:8]\nset yrange [-6:6]\nplot 'path' w l, 'path2' w l\n"); !sent)
    report(sent.error());
}
