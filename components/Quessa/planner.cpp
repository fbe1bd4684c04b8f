#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "decimal_reader.h"
#include "planner_internal.h"

namespace {
constexpr double kCostAtCreation = 1e10;
}

TD_path* make_path() {
  TD_path* path = new (std::nothrow) TD_path();
  return path;  // value-initialised: no nodes, nothing attached, counts 0
}

TD_node* make_node(TD_path* path, double x, double y) {
  if (path == nullptr) return nullptr;
  TD_node* node = new (std::nothrow) TD_node();
  if (node == nullptr) return nullptr;
  node->x = x;
  node->y = y;
  node->cost = kCostAtCreation;
  if (path->last == nullptr) {
    path->first = node;
  } else {
    path->last->next = node;
  }
  path->last = node;
  ++path->node_num;
  return node;
}

TD_link* make_link(TD_path* path, TD_node* a, TD_node* b, double cost) {
  if (path == nullptr || a == nullptr || b == nullptr) return nullptr;
  if (a->link_num >= kMaxLinksPerNode || b->link_num >= kMaxLinksPerNode) return nullptr;
  // A link from a node to itself stands twice in its array.
  if (a == b && a->link_num > kMaxLinksPerNode - 2) return nullptr;
  TD_link* link = new (std::nothrow) TD_link();
  if (link == nullptr) return nullptr;
  link->cost = cost;
  link->node_a = a;
  link->node_b = b;
  if (cost <= 0) link->cost = std::hypot(a->x - b->x, a->y - b->y);
  a->link[a->link_num++] = link;
  b->link[b->link_num++] = link;
  ++path->link_num;
  return link;
}

TD_node* nth_node_traced(TD_path* path, int index, TraceBuffer& trace) {
  if (path == nullptr) return nullptr;
  TD_node* node = path->first;
  if (index <= 0) return node;
  for (int k = 0; k < index; ++k) {
    if (node == nullptr) break;
    node = node->next;
  }
  if (node == nullptr) trace.print("ss\n");
  return node;
}

TD_node* nth_node(TD_path* path, int index) {
  TraceBuffer trace;
  return nth_node_traced(path, index, trace);
}

namespace {
// Removes one entry for `link` from the node's array, keeping the order.
bool remove_from_node(TD_node* node, TD_link* link) {
  if (node == nullptr) return false;
  for (int i = 0; i < node->link_num; ++i) {
    if (node->link[i] != link) continue;
    for (int k = i + 1; k < node->link_num; ++k) node->link[k - 1] = node->link[k];
    --node->link_num;
    node->link[node->link_num] = nullptr;
    return true;
  }
  return false;
}
}  // namespace

int delete_link_traced(TD_path* path, TD_link* link, TraceBuffer& trace) {
  if (link == nullptr) return -1;
  if (!remove_from_node(link->node_a, link)) trace.print("can not find \n");
  if (!remove_from_node(link->node_b, link)) trace.print("can not find \n");
  if (path != nullptr) --path->link_num;
  trace.print("delete link\n");
  delete link;
  return 1;
}

int delete_link(TD_path* path, TD_link* link) {
  TraceBuffer trace;
  return delete_link_traced(path, link, trace);
}

int delete_node_traced(TD_path* path, TD_node* node, TraceBuffer& trace) {
  if (node == nullptr) return 0;
  while (node->link_num > 0) {
    TD_link* link = node->link[0];
    int before = node->link_num;
    delete_link_traced(path, link, trace);
    // A link whose ends do not list it cannot be taken out of this array;
    // drop the entry rather than loop on it.
    if (node->link_num == before) remove_from_node(node, link);
  }
  if (path != nullptr) --path->node_num;
  trace.print("delete node\n");
  delete node;
  return 1;
}

int delete_node(TD_path* path, TD_node* node) {
  TraceBuffer trace;
  return delete_node_traced(path, node, trace);
}

void delete_path(TD_path* path) {
  if (path == nullptr) return;
  TraceBuffer trace;
  trace.print("delete all path data\n");
  int count = path->node_num;
  TD_node* node = path->first;
  for (int i = 0; i < count && node != nullptr; ++i) {
    TD_node* next = node->next;
    delete_node_traced(path, node, trace);
    node = next;
  }
  trace.print("%d %d\n", path->node_num, path->link_num);
  delete path;
  trace.print("done.\n");
}

void release_path(TD_path* path) {
  if (path == nullptr) return;
  TraceBuffer silent{TraceBuffer::Silent{}};
  TD_node* node = path->first;
  while (node != nullptr) {
    TD_node* next = node->next;
    delete_node_traced(path, node, silent);
    node = next;
  }
  delete path;
}

void load_path_text(const char* text, std::size_t length, TD_path* path) {
  if (path == nullptr || (text == nullptr && length > 0)) return;
  TraceBuffer trace;
  // Node numbers are list positions; an index over the list keeps each
  // lookup constant in time (with the lookups' own messages).
  std::vector<TD_node*> nodes;
  for (TD_node* n = path->first; n != nullptr; n = n->next) nodes.push_back(n);
  auto lookup = [&](int index) -> TD_node* {
    if (nodes.empty()) {
      if (index > 0) trace.print("ss\n");
      return nullptr;
    }
    if (index <= 0) return nodes.front();
    if (static_cast<std::size_t>(index) >= nodes.size()) {
      trace.print("ss\n");
      return nullptr;
    }
    return nodes[static_cast<std::size_t>(index)];
  };

  // A number that a record does not bring keeps the value of the previous
  // record of its letter. Before the first link, the node numbers name no
  // node, so a link record read only in part joins nothing.
  double x = 0, y = 0, third = 0;
  int i = INT_MAX, j = INT_MAX;
  double cost = 0;

  DecimalReader in(text, length);
  while (!in.atEnd()) {
    char c = in.peek();
    in.skip();
    if (c == 'n') {
      if (in.readReal(&x) && in.readReal(&y)) in.readReal(&third);
      TD_node* node = make_node(path, x, y);
      if (node == nullptr) {
        trace.print("make_node error\n");
      } else {
        nodes.push_back(node);
      }
      trace.print("node (%f, %f)\n", x, y);
    } else if (c == 'l') {
      if (in.readInt(&i) && in.readInt(&j)) in.readReal(&cost);
      TD_node* b = lookup(j);
      TD_node* a = lookup(i);
      if (make_link(path, a, b, cost) == nullptr) trace.print("make_link error\n");
      trace.print("link %d-%d cost %f\n", i, j, cost);
    }
  }
}

namespace {
// The whole file, when it is a regular file of at most `maxBytes`. The type
// is checked before opening (opening a device or a FIFO can block or act on
// the device) and again on the opened file.
RTC::Result<std::string> read_route_map(const char* name, std::size_t maxBytes) {
  if (name == nullptr || *name == '\0') return RTC::Error{"no file name"};
  struct stat before;
  if (::stat(name, &before) != 0) return RTC::Error{std::strerror(errno)};
  if (!S_ISREG(before.st_mode)) return RTC::Error{"not a regular file"};
  if (static_cast<unsigned long long>(before.st_size) > maxBytes)
    return RTC::Error{"larger than " + std::to_string(maxBytes) + " bytes"};

  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return RTC::Error{std::strerror(errno)};
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    ::close(fd);
    return RTC::Error{"changed while being opened"};
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return RTC::Error{std::string("read failed: ") + std::strerror(e)};
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return RTC::Error{"larger than " + std::to_string(maxBytes) + " bytes"};
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}
}  // namespace

RTC::Result<> load_path_file(const char* name, TD_path* path, std::size_t max_bytes) {
  auto text =
      path == nullptr ? RTC::Result<std::string>(RTC::Error{"no graph to load into"}) : read_route_map(name, max_bytes);
  if (!text) {
    std::fputs("cannot open the assigned file.\n", stderr);
    return RTC::Error{text.error()};
  }
  load_path_text(text.value().data(), text.value().size(), path);
  return {};
}

int load_path_file(const char* name, TD_path* path) {
  return load_path_file(name, path, kMaxRouteMapBytes).ok() ? 1 : 0;
}
