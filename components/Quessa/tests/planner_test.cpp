/*
 * Tests the planner through what it prints and the records it leaves. Map text becomes a graph of
 * nodes and links, a start and a goal are attached to near nodes, and the search returns the route
 * as a second graph that the caller releases. Traces are compared character for character, so
 * captures bracket the calls under test. The helpers own graphs and turn records into plain values
 * for comparison.
 */
#include "planner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

// Ends the capture begun by CaptureStdout. Googletest allows one stdout capture at a time, so this
// must run before the next one starts, even when the text is not wanted.
std::string captured() {
  fflush(stdout);
  return GetCapturedStdout();
}

// Loads route-map text into a new graph and returns what it printed.
std::string load(TD_path* path, const std::string& text) {
  CaptureStdout();
  load_path_text(text.data(), text.size(), path);
  return captured();
}

// Owns one graph for a scope. A test that hands its path to delete_path or release_path itself
// uses a bare path, or the graph would be freed twice.
struct Graph {
  TD_path* path = make_path();
  ~Graph() { release_path(path); }
  // Prints nothing, unlike nth_node, so it can be used inside a capture. An index of 0 or less
  // gives the first node, one past the end null.
  TD_node* node(int i) const {
    TD_node* n = path->first;
    while (i-- > 0 && n != nullptr) n = n->next;
    return n;
  }
};

// A solved route lists its nodes from the goal back to the start, and the points come out in that
// order. They are copies and outlive the route graph.
std::vector<std::pair<double, double>> routePoints(const TD_path* route) {
  std::vector<std::pair<double, double>> out;
  for (const TD_node* n = route->first; n != nullptr; n = n->next) out.emplace_back(n->x, n->y);
  return out;
}

// --- route-map file -------------------------------------------------------

TEST(RouteMapLoading, LinkOfCostZeroGetsTheEuclideanLengthAndPrintsTheCostAsRead) {
  Graph g;
  EXPECT_EQ(load(g.path, "n 0 0 0\nn 1 0 0\nl 0 1 0\n"),
            "node (0.000000, 0.000000)\nnode (1.000000, 0.000000)\nlink 0-1 cost 0.000000\n");
  ASSERT_EQ(g.path->node_num, 2);
  ASSERT_EQ(g.path->link_num, 1);
  TD_link* link = g.node(0)->link[0];
  // The trace shows the 0 from the text, while the link stores the distance from (0,0) to (1,0),
  // which is 1.
  EXPECT_DOUBLE_EQ(link->cost, 1.0);
  EXPECT_EQ(link->node_a, g.node(0));
  EXPECT_EQ(link->node_b, g.node(1));
  EXPECT_EQ(g.node(1)->link[0], link);
  for (double s : link->spare) EXPECT_EQ(s, 0.0);
}

// A link names its ends by position in the node list. A positive number past the end prints "ss"
// once per lookup, so "l 2 3" on an empty graph prints it twice; 0 and below ask for the first
// node and print nothing, even when there is none. The "link" line appears for refused links too,
// so only link_num tells whether one was made.
TEST(RouteMapLoading, NodeNumbersAndLinkRefusals) {
  struct Case {
    const char* name;
    const char* text;
    const char* printed;
    int links;
  } cases[] = {
      {"negative index is node 0", "n 0 0 0 n 5 0 0 l -4 1 2.5",
       "node (0.000000, 0.000000)\nnode (5.000000, 0.000000)\nlink -4-1 cost 2.500000\n", 1},
      {"node past the last", "n 0 0 0 n 1 0 0 n 2 0 0 l 0 7 1",
       "node (0.000000, 0.000000)\nnode (1.000000, 0.000000)\nnode (2.000000, 0.000000)\n"
       "ss\nmake_link error\nlink 0-7 cost 1.000000\n",
       0},
      {"link before any node", "l 2 3 1.5\nn 0 0 0",
       "ss\nss\nmake_link error\nlink 2-3 cost 1.500000\nnode (0.000000, 0.000000)\n", 0},
      {"link before any node, numbers 0", "l 0 -1 1", "make_link error\nlink 0--1 cost 1.000000\n", 0},
      // The first link record read only in part names no node.
      {"first link without numbers", "n 0 0 0 l x",
       "node (0.000000, 0.000000)\nss\nss\nmake_link error\n"
       "link 2147483647-2147483647 cost 0.000000\n",
       0},
  };
  for (const Case& c : cases) {
    Graph g;
    EXPECT_EQ(load(g.path, c.text), c.printed) << c.name;
    EXPECT_EQ(g.path->link_num, c.links) << c.name;
  }
  Graph g;
  load(g.path, "n 0 0 0 n 5 0 0 l -4 1 2.5");
  EXPECT_EQ(g.node(0)->link[0]->node_b, g.node(1));
  EXPECT_DOUBLE_EQ(g.node(0)->link[0]->cost, 2.5);
}

// Node 0 has room for eight links. The ninth is refused as a whole: node 9 has free places but
// gets no half of it, and the graph's count stays at 8.
TEST(RouteMapLoading, TheNinthLinkAtANodeIsRefusedAndTheEightStay) {
  std::string text = "n 0 0 0\n";
  for (int i = 1; i <= 9; ++i) text += "n " + std::to_string(i) + " 1 0\n";
  for (int i = 1; i <= 9; ++i) text += "l 0 " + std::to_string(i) + " 1\n";
  Graph g;
  std::string out = load(g.path, text);
  EXPECT_NE(out.find("link 0-8 cost 1.000000\nmake_link error\nlink 0-9 cost 1.000000\n"), std::string::npos);
  EXPECT_EQ(g.node(0)->link_num, 8);
  EXPECT_EQ(g.node(9)->link_num, 0);
  EXPECT_EQ(g.path->link_num, 8);
}

TEST(RouteMapLoading, SelfLinksTakeTwoPlacesAndAreRefusedWhenOnlyOneIsFree) {
  Graph g;
  load(g.path, "n 0 0 0 n 1 0 0 l 0 0 1");
  EXPECT_EQ(g.node(0)->link_num, 2);
  EXPECT_EQ(g.node(0)->link[0], g.node(0)->link[1]);
  EXPECT_EQ(g.path->link_num, 1);
  // Five more links: seven places used, one free.
  std::string out = load(g.path, "l 0 1 1 l 0 1 1 l 0 1 1 l 0 1 1 l 0 1 1 l 0 0 1");
  // The link 0-0 is entered at both of its ends and takes 2 places; the 5 parallel links to node 1
  // make it 7. The last record needs two places and finds one, so it is refused and place 7 stays
  // null.
  EXPECT_EQ(g.node(0)->link_num, 7);
  EXPECT_NE(out.find("make_link error\nlink 0-0 cost 1.000000\n"), std::string::npos);
  EXPECT_EQ(g.node(0)->link[7], nullptr);
}

TEST(RouteMapLoading, RecordLettersAnywhereStartRecordsAndOtherTextIsSkipped) {
  Graph g;
  // "n 1 2" lacks its third number; the next node record must survive.
  EXPECT_EQ(load(g.path, "n 1 2\nn 3 4 5"), "node (1.000000, 2.000000)\nnode (3.000000, 4.000000)\n");
  EXPECT_EQ(g.path->node_num, 2);

  Graph h;
  // Upper case, digits and punctuation are skipped; a record letter in a
  // comment starts a record with the numbers that follow it.
  std::string out = load(h.path, "# MAP 42 (TEST)\nn 0 0 0\nn 2 0 0\n# n 3 4\n# l 0 1\n");
  EXPECT_EQ(out,
            "node (0.000000, 0.000000)\nnode (2.000000, 0.000000)\nnode (3.000000, 4.000000)\n"
            "link 0-1 cost 0.000000\n");
  EXPECT_EQ(h.path->node_num, 3);
  // The commented "l 0 1" made this link. No cost was read for it, so the cost is 0 and the link
  // takes its length, 2.
  EXPECT_DOUBLE_EQ(h.node(0)->link[0]->cost, 2.0);
}

// The last numbers read stay in force. "n 5 x" reads only the 5 and keeps the 2, giving (5,2); "n
// 0x3" reads 0, not a hexadecimal 3, giving (0,2). "l 1 y" keeps the other end 1 and the cost 4,
// so it links node 1 to itself.
TEST(RouteMapLoading, NumbersThatAreNotReadKeepThoseOfThePreviousRecord) {
  Graph g;
  EXPECT_EQ(load(g.path, "n 1 2 0 n 5 x n 0x3 l 0 1 4 l 1 y"),
            "node (1.000000, 2.000000)\nnode (5.000000, 2.000000)\nnode (0.000000, 2.000000)\n"
            "link 0-1 cost 4.000000\nlink 1-1 cost 4.000000\n");
  EXPECT_EQ(g.node(1)->link_num, 3);  // 0-1 once, 1-1 twice
}

TEST(RouteMapLoading, EmptyTextGivesAnEmptyGraph) {
  Graph g;
  EXPECT_EQ(load(g.path, "# MAP 42 (EMPTY): ABC, XYZ.\n\t;\n"), "");
  EXPECT_EQ(g.path->node_num, 0);
  EXPECT_EQ(g.path->first, nullptr);
}

TEST(RouteMapFile, ReadsAFileAndRefusesWhatIsNotARegularFileOfBoundedSize) {
  support::WorkingFolder dir;
  writeFile("route_map", "n 0 0 0\nn 1 0 0\nl 0 1 0\n");
  writeFile("empty", "");
  mkdir("folder", 0755);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  writeFile("big", std::string(101, ' '));

  // An empty file is a valid map without nodes, an empty name is an error. A plain open of the
  // fifo would block for want of a writer, and /dev/zero never ends, so these two have to be
  // refused by kind and not by size.
  struct Case {
    const char* name;
    int result;
    const char* why;
  } cases[] = {{"route_map", 1, ""},
               {"empty", 1, ""},
               {"missing", 0, "No such file or directory"},
               {"", 0, "no file name"},
               {"folder", 0, "not a regular file"},
               {"fifo", 0, "not a regular file"},
               {"/dev/zero", 0, "not a regular file"},
               {"big", 0, "larger than 100 bytes"}};
  for (const Case& c : cases) {
    Graph g;
    CaptureStdout();
    CaptureStderr();
    const auto loaded = load_path_file(c.name, g.path, 100);
    std::string err = GetCapturedStderr();
    captured();
    EXPECT_EQ(loaded.ok(), c.result == 1) << c.name;
    EXPECT_EQ(loaded.error(), c.why) << c.name;
    EXPECT_EQ(err, c.result ? "" : "cannot open the assigned file.\n") << c.name;
    if (c.result == 0) {
      EXPECT_EQ(g.path->node_num, 0) << c.name;
    }
  }
  Graph g;
  CaptureStdout();
  EXPECT_EQ(load_path_file("route_map", g.path), 1);
  captured();
  EXPECT_EQ(g.path->link_num, 1);
}

TEST(RouteMapLoading, ALargeMapKeepsEveryLineInOrderAndIsFreedQuietly) {
  std::string text, expected;
  const int n = 3000;
  char line[128];
  for (int i = 0; i < n; ++i) {
    text += "n " + std::to_string(i) + " 0.5 0\n";
    std::snprintf(line, sizeof line, "node (%d.000000, 0.500000)\n", i);
    expected += line;
  }
  for (int i = 1; i < n; ++i) {
    text += "l " + std::to_string(i - 1) + " " + std::to_string(i) + " 0\n";
    std::snprintf(line, sizeof line, "link %d-%d cost 0.000000\n", i - 1, i);
    expected += line;
  }
  // A bare path, since the test captures the release itself: release_path prints nothing, while
  // delete_path traces its steps.
  TD_path* path = make_path();
  EXPECT_EQ(load(path, text), expected);
  EXPECT_EQ(path->node_num, n);
  EXPECT_EQ(path->link_num, n - 1);
  CaptureStdout();
  release_path(path);
  EXPECT_EQ(captured(), "");
}

// --- records --------------------------------------------------------------

TEST(RouteGraph, MadeRecordsStartAsDescribed) {
  Graph g;
  EXPECT_EQ(g.path->node_num, 0);
  EXPECT_EQ(g.path->start_node, nullptr);
  EXPECT_EQ(g.path->goal_node, nullptr);
  TD_node* a = make_node(g.path, 1, 2);
  TD_node* b = make_node(g.path, 3, 4);
  EXPECT_EQ(g.path->first, a);
  EXPECT_EQ(g.path->last, b);
  EXPECT_EQ(a->next, b);
  // The creation label is 1e10, but a finished search leaves 1e100. Both mark a node not reached
  // yet, and a route must not depend on which one is there.
  EXPECT_EQ(a->cost, 1e10);
  EXPECT_EQ(a->flag, 0);
  EXPECT_EQ(a->link_num, 0);
  EXPECT_EQ(a->prev, nullptr);
  // A missing end makes nothing.
  EXPECT_EQ(make_link(g.path, a, nullptr, 1), nullptr);
  EXPECT_EQ(make_link(g.path, nullptr, b, 1), nullptr);
  EXPECT_EQ(g.path->link_num, 0);
  EXPECT_EQ(a->link_num, 0);
  TD_link* l = make_link(g.path, a, b, 7);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->cost, 7);  // a positive cost is taken as given
}

TEST(RouteGraph, NthNode) {
  Graph empty;
  CaptureStdout();
  EXPECT_EQ(nth_node(empty.path, 0), nullptr);
  EXPECT_EQ(captured(), "");
  Graph g;
  load(g.path, "n 0 0 0 n 1 0 0 n 2 0 0");
  CaptureStdout();
  EXPECT_EQ(nth_node(g.path, -3), g.node(0));
  EXPECT_EQ(nth_node(g.path, 2), g.node(2));
  EXPECT_EQ(nth_node(g.path, 3), nullptr);
  EXPECT_EQ(captured(), "ss\n");
}

// A node's links go before the node, and a deleted link leaves both ends. Node 0 takes 0-1 with
// it, so node 1 has only 1-2 left to delete and node 2 has none.
TEST(RouteGraph, DeletingAChainPrintsEachStep) {
  TD_path* path = make_path();
  load(path, "n 0 0 0 n 1 0 0 n 2 0 0 l 0 1 0 l 1 2 0");
  CaptureStdout();
  delete_path(path);
  EXPECT_EQ(captured(),
            "delete all path data\n"
            "delete link\ndelete node\n"
            "delete link\ndelete node\n"
            "delete node\n"
            "0 0\ndone.\n");
}

TEST(RouteGraph, DeletingANodeTakesEachLinkOutOfItsOtherEnd) {
  Graph g;
  load(g.path, "n 0 0 0 n 1 0 0 n 2 0 0 n 3 0 0 l 1 2 1 l 0 1 1 l 0 2 1 l 0 3 1 l 3 0 1 l 0 0 1");
  // The links 0-1, 0-2, 0-3 and 3-0 take four places and 0-0 takes two. The deletion below still
  // prints five "delete link" lines, because the self-link is freed once.
  ASSERT_EQ(g.node(0)->link_num, 6);  // five links, one of them twice
  TD_node* zero = g.node(0);
  // Unhook node 0 from the list first: delete_node leaves the list alone.
  g.path->first = zero->next;
  CaptureStdout();
  EXPECT_EQ(delete_node(g.path, zero), 1);
  EXPECT_EQ(captured(), "delete link\ndelete link\ndelete link\ndelete link\ndelete link\ndelete node\n");
  EXPECT_EQ(g.path->link_num, 1);
  EXPECT_EQ(g.path->node_num, 3);
  EXPECT_EQ(g.node(0)->link_num, 1);  // node 1 keeps 1-2
  EXPECT_EQ(g.node(1)->link_num, 1);
  EXPECT_EQ(g.node(2)->link_num, 0);
  EXPECT_EQ(delete_node(g.path, nullptr), 0);
  EXPECT_EQ(delete_link(g.path, nullptr), -1);
}

// --- search ---------------------------------------------------------------

struct Plan {
  std::string printed;
  std::vector<std::pair<double, double>> route;
};

// Start and goal are attached first because the search works from the nodes they set. The points
// are copied before the route is released, and the searched graph stays usable for another plan.
Plan plan(TD_path* graph, double sx, double sy, double gx, double gy) {
  CaptureStdout();
  set_start_position(graph, sx, sy);
  set_goal_position(graph, gx, gy);
  TD_path* route = solve_minimum_path(graph);
  Plan p;
  p.printed = captured();
  if (route != nullptr) p.route = routePoints(route);
  release_path(route);
  return p;
}

using Points = std::vector<std::pair<double, double>>;

// S reaches A and B at cost 1. B is queued in front of A, comes out first and gives G a cost of 2.
// A later offers 1 + 1 = 2 as well, but an equal cost does not replace a label, so the route keeps
// B. Another queue order or a comparison that accepts equal costs could change it.
TEST(RouteSearch, SquareGraphKeepsTheRouteThroughTheStartsLaterLink) {
  Graph g;
  // S, A, B, G; S-A made before S-B.
  load(g.path, "n 0 0 0 n 1 1 0 n 1 -1 0 n 2 0 0 l 0 1 1 l 0 2 1 l 1 3 1 l 2 3 1");
  Plan p = plan(g.path, 0, 0, 2, 0);
  EXPECT_EQ(p.printed,
            "input 0.000000 0.000000\nnear  0.000000 0.000000\n"
            "input 2.000000 0.000000\nnear  2.000000 0.000000\n"
            "add new\n"
            "start 0.000000 0.000000\ngoal  2.000000 0.000000\n"
            "0.000000 0.000000 0.000000 \n"
            "add new\nadd first\n"
            "1.000000 -1.000000 1.000000 \n"
            "add first\n"
            "goal\n"
            "2.000000 0.000000 2.000000 \n"
            "1.000000 1.000000 1.000000 \n"
            "2.000000 0.000000\n1.000000 -1.000000\n0.000000 0.000000\n");
  EXPECT_EQ(p.route, (Points{{2, 0}, {1, -1}, {0, 0}}));
}

// Reaching the goal does not end the search. E is found at 2 + 2 + 1 = 5 over D and C, then at 1 +
// 3 = 4 from B, and last at 1 + 1 + 1 = 3 over B and C, which decides the route.
TEST(RouteSearch, FiveNodesTakeTheCheaperLongerRoute) {
  Graph g;
  // A(0,0) B(1,0) C(2,0) D(1,-1) E(3,0).
  load(g.path,
       "n 0 0 0 n 1 0 0 n 2 0 0 n 1 -1 0 n 3 0 0\n"
       "l 1 4 3 l 2 4 1 l 1 2 1 l 0 1 1 l 2 3 2 l 0 3 2");
  Plan p = plan(g.path, 0, 0, 3, 0);
  EXPECT_EQ(p.route, (Points{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(p.printed,
            "input 0.000000 0.000000\nnear  0.000000 0.000000\n"
            "input 3.000000 0.000000\nnear  3.000000 0.000000\n"
            "add new\n"
            "start 0.000000 0.000000\ngoal  3.000000 0.000000\n"
            "0.000000 0.000000 0.000000 \n"  // A: B at 1, D at 2
            "add new\nadd first\n"
            "1.000000 -1.000000 2.000000 \n"  // D: C at 4
            "add first\n"
            "2.000000 0.000000 4.000000 \n"  // C: E at 5
            "add first\n"
            "goal\n"
            "3.000000 0.000000 5.000000 \n"  // E (bound 5)
            "1.000000 0.000000 1.000000 \n"  // B: E at 4 first, then C at 2 behind it
            "add new\nadd \n"
            "goal\n"
            "3.000000 0.000000 4.000000 \n"  // E (bound 4)
            "2.000000 0.000000 2.000000 \n"  // C: E at 3
            "add new\n"
            "goal\n"
            "3.000000 0.000000 3.000000 \n"
            "3.000000 0.000000\n2.000000 0.000000\n1.000000 0.000000\n0.000000 0.000000\n");
}

// A goal out of reach gives a route of the goal node alone, the same shape as a start and goal on
// one node, so a caller has to tell the two apart itself.
TEST(RouteSearch, RoutesOfSmallGraphs) {
  struct Case {
    const char* name;
    const char* map;
    double sx, sy, gx, gy;
    Points route;
  } cases[] = {
      {"chain beats the dearer direct link",
       "n 0 0 0 n 1 0 0 n 2 0 0 l 0 1 1 l 1 2 1 l 0 2 5",
       0,
       0,
       2,
       0,
       {{2, 0}, {1, 0}, {0, 0}}},
      {"start and goal on one node", "n 0 0 0 n 1 0 0 l 0 1 1", 0.1, 0, -0.2, 0, {{0, 0}}},
      {"goal not connected to the start", "n 0 0 0 n 1 0 0 n 5 5 0 l 0 1 1", 0, 0, 5, 5, {{5, 5}}},
      {"equally near nodes: the earlier one", "n 1 0 0 n -1 0 0 n 0 3 0 l 0 2 1 l 1 2 1", 0, 0, 0, 3, {{0, 3}, {1, 0}}},
      // Costs beyond the creation label must not make the first search
      // differ from later ones.
      {"costs above 1e10", "n 0 0 0 n 1 0 0 l 0 1 2e10", 0, 0, 1, 0, {{1, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    Graph g;
    load(g.path, c.map);
    EXPECT_EQ(plan(g.path, c.sx, c.sy, c.gx, c.gy).route, c.route) << c.name;
    // The same again on the searched graph.
    EXPECT_EQ(plan(g.path, c.sx, c.sy, c.gx, c.gy).route, c.route) << c.name << " (second search)";
  }
}

// A node at a distance of exactly 100 is not attached, one at 99.999 is. A miss prints no "near"
// line, but the goal position is stored all the same.
TEST(RouteSearch, AttachmentRadiusIsExclusive) {
  Graph g;
  load(g.path, "n 0 0 0");
  CaptureStdout();
  EXPECT_EQ(search_nearest_node(g.path, 100, 0), nullptr);
  EXPECT_EQ(search_nearest_node(g.path, 0, 99.999), g.node(0));
  EXPECT_EQ(captured(), "input 100.000000 0.000000\ninput 0.000000 99.999000\nnear  0.000000 0.000000\n");
  Graph empty;
  CaptureStdout();
  EXPECT_EQ(set_goal_position(empty.path, 1, 2), nullptr);
  EXPECT_EQ(captured(), "input 1.000000 2.000000\n");
  EXPECT_EQ(empty.path->goal_x, 1);
  EXPECT_EQ(empty.path->goal_y, 2);
}

TEST(RouteSearch, LeavesCleanLabelsAndLaterSearchesMatchAFreshGraph) {
  const char* map = "n 0 0 0 n 1 0 0 n 2 0 0 n 1 1 0 l 0 1 1 l 1 2 1 l 0 3 1 l 3 2 1.5 l 1 3 0.5";
  Graph used;
  load(used.path, map);
  plan(used.path, 0, 0, 2, 0);
  for (TD_node* n = used.path->first; n != nullptr; n = n->next) {
    EXPECT_EQ(n->cost, 1e100);
    EXPECT_EQ(n->prev, nullptr);
    EXPECT_EQ(n->flag, 0);
  }
  // This plan starts at (1,1), which the first search had labelled, so a leftover cost, flag or
  // previous node would make the trace or the route differ from the fresh graph's.
  Plan later = plan(used.path, 1, 1, 0, 0);
  Graph fresh;
  load(fresh.path, map);
  Plan first = plan(fresh.path, 1, 1, 0, 0);
  EXPECT_EQ(later.printed, first.printed);
  EXPECT_EQ(later.route, first.route);
}

TEST(RouteSearch, OnlyTheLastAttachedStartIsASource) {
  Graph g;
  // A chain -1 .. 0 .. 1; a plan that never searched left node 0 as a start.
  load(g.path, "n 0 0 0 n -1 0 0 n 1 0 0 l 1 0 1 l 0 2 1");
  CaptureStdout();
  set_start_position(g.path, 0, 0);
  // Had node 0 kept its start label, the route could have ended there with two points instead of
  // three.
  set_start_position(g.path, -1, 0);
  set_goal_position(g.path, 1, 0);
  TD_path* route = solve_minimum_path(g.path);
  captured();
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(routePoints(route), (Points{{1, 0}, {0, 0}, {-1, 0}}));
  // The route links run from the node nearer the start to the one nearer the goal.
  EXPECT_EQ(route->link_num, 2);
  EXPECT_EQ(route->first->link[0]->node_b, route->first);
  EXPECT_EQ(route->first->link[0]->node_a, route->first->next);
  EXPECT_EQ(route->first->link[0]->cost, 1.0);
  release_path(route);
}

TEST(RouteSearch, WithoutAStartOrGoalNodeNothingIsSearched) {
  Graph g;
  load(g.path, "n 0 0 0 n 1 0 0 l 0 1 1");
  CaptureStdout();
  set_start_position(g.path, 0, 0);
  set_goal_position(g.path, 500, 0);
  EXPECT_EQ(solve_minimum_path(g.path), nullptr);
  EXPECT_EQ(captured(), "input 0.000000 0.000000\nnear  0.000000 0.000000\ninput 500.000000 0.000000\n");
  EXPECT_EQ(g.node(0)->cost, 1e100);  // the start label does not linger
}

// The queue is not sorted. A node that costs more than the head becomes the head; otherwise it
// goes behind it, in front of the first node there that costs more, or to the tail. d ties with a
// at 5 and lands behind it, giving b, c, a, d.
TEST(SearchQueue, InsertionRule) {
  TD_node a{}, b{}, c{}, d{};
  a.cost = 5;
  b.cost = 1e100;
  c.cost = 3;
  d.cost = 5;
  TD_queue_list* q = nullptr;
  CaptureStdout();
  add_queue(&q, &a);  // only entry
  add_queue(&q, &b);  // key 1e100 > 5: new head
  add_queue(&q, &c);  // key 3: behind the head, in front of a (5 > 3)
  add_queue(&q, &d);  // key 5: nothing behind the head costs more: tail
  EXPECT_EQ(captured(), "add new\nadd first\nadd \nadd \n");
  std::vector<TD_node*> order;
  while (TD_node* n = next_queue(&q)) order.push_back(n);
  EXPECT_EQ(order, (std::vector<TD_node*>{&b, &c, &a, &d}));
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(next_queue(&q), nullptr);
}

}  // namespace
