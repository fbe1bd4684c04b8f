/*
 * Drives one component instance cycle by cycle: poses and goals are written to its in-ports, a
 * step runs it, and the tests read the routes it sends, its printed trace, its log and the data
 * files in the working folder. Activation loads the route map and deactivation frees it; a
 * requested setting is applied by a step, which the tests run before activating. A goal that
 * cannot be planned is answered with a one-element stop route, while a goal that comes before a
 * pose or without a map stays unread.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "quessa_fixture.h"
#include "route_maps.h"

namespace {

TEST_F(QuessaTest, ProfilePortsAndParameter) {
  const Skeln::Properties& p = component->getProperties();
  EXPECT_EQ(p.getProperty("implementation_id"), "Quessa");
  EXPECT_EQ(p.getProperty("type_name"), "Quessa");
  EXPECT_EQ(p.getProperty("description"), "compornent");
  EXPECT_EQ(p.getProperty("version"), "1.0");
  EXPECT_EQ(p.getProperty("vendor"), "MyName");
  EXPECT_EQ(p.getProperty("category"), "example");
  EXPECT_EQ(p.getProperty("activity_type"), "DataFlowComponent");
  EXPECT_EQ(p.getProperty("max_instance"), "10");
  EXPECT_EQ(p.getProperty("language"), "C++");
  EXPECT_EQ(p.getProperty("lang_type"), "compile");
  EXPECT_EQ(p.getProperty("conf.default.map_file"), "route_map");
  EXPECT_EQ(p.getProperty("kind"), "");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "");

  ASSERT_EQ(component->inPorts().size(), 2u);
  EXPECT_EQ(component->inPorts()[0]->name(), "current_position");
  EXPECT_EQ(component->inPorts()[1]->name(), "goal");
  EXPECT_EQ(component->inPorts()[0]->typeName(), "TimedPose2D");
  EXPECT_EQ(component->inPorts()[1]->typeName(), "TimedPose2D");
  ASSERT_EQ(component->outPorts().size(), 1u);
  EXPECT_EQ(component->outPorts()[0]->typeName(), "TimedPath2DSeq");
  EXPECT_TRUE(component->servicePorts().empty());
  EXPECT_TRUE(component->configuration().isBound("map_file"));
}

TEST_F(QuessaTest, ThreeNodeRouteGivesTheMessageTheTracesAndTheDataFiles) {
  activateWith(kThreeNodeMap);  // the default map_file, from the working directory
  EXPECT_EQ(activationOutput,
            "node (0.000000, 0.000000)\nnode (1.000000, 0.000000)\nnode (1.000000, 1.000000)\n"
            "link 0-1 cost 0.000000\nlink 1-2 cost 0.000000\n");
  poses->write(pose(0.1, 0.05, 2.0));
  goals->write(pose(1, 1, 1.0));
  EXPECT_EQ(step(),
            "input 0.100000 0.050000\nnear  0.000000 0.000000\n0.100000 0.050000\n"
            "input 1.000000 1.000000\nnear  1.000000 1.000000\n1.000000 1.000000\n"
            "add new\nstart 0.000000 0.000000\ngoal  1.000000 1.000000\n"
            "0.000000 0.000000 0.000000 \nadd new\n"
            "1.000000 0.000000 1.000000 \nadd new\n"
            "goal\n1.000000 1.000000 2.000000 \n"
            "1.000000 1.000000\n1.000000 0.000000\n0.000000 0.000000\n"
            "3\n2\n"
            "delete all path data\ndelete link\ndelete node\ndelete link\ndelete node\ndelete node\n"
            "0 0\ndone.\n");

  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  const Kesh::TimedPath2DSeq& m = sent[0];
  // Three route nodes, start first, and the exact goal behind them make four elements. The
  // sequences must have equal lengths, since one index describes one element across them.
  ASSERT_EQ(m.pose.length(), 4u);
  ASSERT_EQ(m.id.length(), 4u);
  ASSERT_EQ(m.velocity.length(), 4u);
  ASSERT_EQ(m.error.length(), 4u);
  // A node's heading is the direction of the leg that ends there: 0 for (0,0) to (1,0), pi/2 for
  // (1,0) to (1,1). The first node has no such leg and gets 0, not the robot's 2.0. The last row
  // is the goal as written, with its own heading.
  const double expected[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, M_PI / 2}, {1, 1, 1.0}};
  for (CORBA::ULong i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(m.pose[i].position.x, expected[i][0]) << i;
    EXPECT_DOUBLE_EQ(m.pose[i].position.y, expected[i][1]) << i;
    EXPECT_DOUBLE_EQ(m.pose[i].heading, expected[i][2]) << i;
    EXPECT_EQ(m.id[i], static_cast<CORBA::Long>(i)) << i;
    // Route nodes carry a forward speed of 1 and the goal element 0, so the route ends in a stop.
    EXPECT_EQ(m.velocity[i].vx, i < 3 ? 1.0 : 0.0) << i;
    EXPECT_EQ(m.velocity[i].vy, 0.0) << i;
    EXPECT_EQ(m.velocity[i].va, 0.0) << i;
    EXPECT_EQ(m.error[i], 0.0) << i;
  }
  EXPECT_EQ(m.tm.sec, 0u);
  EXPECT_EQ(m.tm.nsec, 0u);

  // A link is stored at both of its ends and drawn from each, so two links give four segments:
  // node 0 writes 0-1, node 1 writes 0-1 and 1-2, node 2 writes 1-2.
  EXPECT_EQ(readFile("path"),
            "0.000000 0.000000 \n1.000000 0.000000\n\n"
            "0.000000 0.000000 \n1.000000 0.000000\n\n"
            "1.000000 0.000000 \n1.000000 1.000000\n\n"
            "1.000000 0.000000 \n1.000000 1.000000\n\n");
  EXPECT_EQ(countSegments(readFile("path2")), 4);
  // 38 characters are one whole segment, 19 for its first line and 19 for the second with the
  // blank line. path2 begins at the goal end because the route list does.
  EXPECT_EQ(readFile("path2").substr(0, 38), "1.000000 0.000000 \n1.000000 1.000000\n\n");
}

TEST_F(QuessaTest, TheGoalElementNeverKeepsValuesOfAnEarlierRoute) {
  activateWith(kThreeNodeMap);
  poses->write(pose(0, 0));
  goals->write(pose(1, 1, 1.0));
  step();
  // Start and goal on one node: the message shrinks to two elements, and
  // then grows again, over the slots of the longer route.
  goals->write(pose(0.1, 0.1, -1.0));
  EXPECT_EQ(step().find("\n2\n"), std::string::npos);  // a one-node route prints no number
  // A route of one node has no link, so path2 is left without segments instead of keeping the four
  // of the plan before.
  EXPECT_EQ(countSegments(readFile("path2")), 0);
  goals->write(pose(1, 0.1, 0.5));
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 3u);
  ASSERT_EQ(sent[1].pose.length(), 2u);
  EXPECT_EQ(sent[1].pose[0].heading, 0.0);
  EXPECT_EQ(sent[1].velocity[0].vx, 1.0);
  EXPECT_EQ(sent[1].pose[1].heading, -1.0);
  const Kesh::TimedPath2DSeq& m = sent[2];
  // Nodes (0,0) and (1,0) and then the goal. In the first message slot 2 held node (1,1) with
  // speed 1 and heading pi/2, so a field that is not rewritten would show here.
  ASSERT_EQ(m.pose.length(), 3u);
  EXPECT_EQ(m.id[2], 2);
  EXPECT_EQ(m.velocity[2].vx, 0.0);
  EXPECT_EQ(m.error[2], 0.0);
  EXPECT_DOUBLE_EQ(m.pose[2].position.y, 0.1);
  EXPECT_DOUBLE_EQ(m.pose[2].heading, 0.5);
}

TEST_F(QuessaTest, PosesAloneAreConsumedAndNothingIsWritten) {
  activateWith(kThreeNodeMap);
  for (int i = 0; i < 3; ++i) poses->write(pose(i, 0));
  EXPECT_EQ(step(), "");
  auto& in = dynamic_cast<RTC::InPort<Kesh::TimedPose2D>&>(*component->findInPort("current_position"));
  // One cycle empties the port instead of taking a single sample, so a backlog of old poses does
  // not build up.
  EXPECT_EQ(in.unreadCount(), 0u);
  EXPECT_TRUE(routes->drain().empty());
}

TEST_F(QuessaTest, TwoGoalsInOneCycleGiveOnePlanForTheNewer) {
  activateWith(kThreeNodeMap);
  poses->write(pose(0, 0));
  goals->write(pose(1, 0, 0.3));
  goals->write(pose(1, 1, 0.7));
  std::string out = step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].pose.length(), 4u);
  EXPECT_DOUBLE_EQ(sent[0].pose[3].heading, 0.7);
  // Equal first and last positions mean one occurrence. They would also be equal with no search at
  // all, which the count of one sent message rules out.
  EXPECT_EQ(out.find("start "), out.rfind("start "));  // one search
  EXPECT_EQ(waitingGoals(), 0u);
  EXPECT_EQ(step(), "");
  EXPECT_TRUE(routes->drain().empty());
}

TEST_F(QuessaTest, ALaterGoalIsPlannedFromTheNewestPose) {
  activateWith(kThreeNodeMap);
  poses->write(pose(0, 0));
  goals->write(pose(1, 1));
  step();
  poses->write(pose(5, 5));
  poses->write(pose(1.1, 0.9));
  goals->write(pose(0, 0));
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1].pose.length(), 4u);
  EXPECT_DOUBLE_EQ(sent[1].pose[0].position.y, 1.0);  // from node (1, 1)
  EXPECT_DOUBLE_EQ(sent[1].pose[2].position.x, 0.0);
}

// Without a pose there is no start, so the goal is left unread in the port until one comes. The
// wait is logged once although two cycles meet it.
TEST_F(QuessaTest, AGoalWaitsForTheFirstPose) {
  activateWith(kThreeNodeMap);
  goals->write(pose(1, 1));
  EXPECT_EQ(step(), "");
  EXPECT_EQ(step(), "");
  EXPECT_EQ(waitingGoals(), 1u);
  EXPECT_TRUE(routes->drain().empty());
  EXPECT_EQ(log.messages(RTC::Logger::INFO), std::vector<std::string>{"a goal waits for the first current_position"});
  poses->write(pose(0, 0));
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 4u);
}

// The node nearest to (300,0) is (1,0), 299 away and past the 100 m radius, so the trace ends
// after the goal lines and no search runs. The component does not stay silent: it sends a stop
// route, one element at the robot's own pose with speed 0.
TEST_F(QuessaTest, AGoalWithoutANearbyNodeStopsTheRobotAndTheNextGoalIsPlannedNormally) {
  activateWith(kThreeNodeMap);
  poses->write(pose(0.2, 0.1, 0.4));
  goals->write(pose(300, 0, 1.0));
  std::string out = step();
  EXPECT_EQ(out,
            "input 0.200000 0.100000\nnear  0.000000 0.000000\n0.200000 0.100000\n"
            "input 300.000000 0.000000\n300.000000 0.000000\n");
  EXPECT_TRUE(logged("no route node within 100 m of the goal"));
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].pose.length(), 1u);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].position.x, 0.2);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].heading, 0.4);
  EXPECT_EQ(sent[0].velocity[0].vx, 0.0);
  EXPECT_EQ(sent[0].id.length(), 1u);
  EXPECT_EQ(sent[0].error.length(), 1u);

  // The robot far from the graph: the same.
  poses->write(pose(0, -150));
  goals->write(pose(1, 1));
  step();
  EXPECT_TRUE(logged("no route node within 100 m of the current position"));
  ASSERT_EQ(routes->drain().at(0).pose.length(), 1u);

  poses->write(pose(1, 1));
  goals->write(pose(0, 0));
  step();
  sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 4u);
}

// A failed load does not fail the activation: the component becomes active without a map and
// leaves goals unread.
TEST_F(QuessaTest, MissingMapFileLeavesGoalsWaitingUntilAnActivationFindsIt) {
  ::testing::internal::CaptureStderr();
  activateWith(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot open the assigned file.\n");
  EXPECT_TRUE(logged("map_file \"route_map\": No such file or directory"));
  poses->write(pose(0, 0));
  goals->write(pose(1, 1));
  EXPECT_EQ(step(), "");
  EXPECT_EQ(waitingGoals(), 1u);
  EXPECT_TRUE(routes->drain().empty());

  ::testing::internal::CaptureStdout();
  harness.deactivate(component);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deactivate\n");

  // No pose or goal is written after this. Those from before the deactivation are still there and
  // give the route.
  activateWith(kThreeNodeMap);
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 4u);
}

TEST_F(QuessaTest, MapFileMustBeARegularFileOfBoundedSize) {
  mkdir("folder", 0755);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  writeFile("huge", "");
  ASSERT_EQ(truncate("huge", static_cast<off_t>(kMaxRouteMapBytes) + 1), 0);
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {{"fifo", "not a regular file"},
               {"/dev/zero", "not a regular file"},
               {"folder", "not a regular file"},
               {"huge", "larger than"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(component->configuration().requestValue("map_file", c.file));
    harness.step(component);  // applied between cycles
    log.clear();
    ::testing::internal::CaptureStderr();
    activateWith(nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged(std::string("map_file \"") + c.file + "\": " + c.why)) << c.file;
    poses->write(pose(0, 0));
    goals->write(pose(1, 1));
    step();
    EXPECT_TRUE(routes->drain().empty()) << c.file;
    ::testing::internal::CaptureStdout();
    harness.deactivate(component);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deactivate\n") << c.file;
  }
}

TEST_F(QuessaTest, DeactivationFreesTheGraphAndAReactivationReadsTheFileAgain) {
  activateWith("n 0 0 0\nn 1 0 0\nl 0 1 0\n");
  ::testing::internal::CaptureStdout();
  harness.deactivate(component);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "deactivate\ndelete all path data\ndelete link\ndelete node\ndelete node\n0 0\ndone.\n");
  activateWith(kThreeNodeMap);
  poses->write(pose(0, 0));
  goals->write(pose(1, 1));
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  // The first map has no node (1,1). Had its graph been kept, the goal would attach to (1,0) and
  // the message would hold two nodes and the goal, 3 elements instead of 4.
  EXPECT_EQ(sent[0].pose.length(), 4u);
}

// The goal attaches to node (4,4), which has no link, and the planner returns that node alone. A
// start and goal on one node look the same, so the component must tell them apart: the first is an
// error with a stop route, the second, at the end of this test, a normal route of 2 elements.
TEST_F(QuessaTest, AnUnreachableGoalNodeIsAnErrorAndTheRobotIsToldToStop) {
  activateWith("n 0 0 0\nn 1 0 0\nn 4 4 0\nl 0 1 0\n");
  poses->write(pose(0.1, 0, 0.5));
  goals->write(pose(4.2, 4, 3.0));
  std::string out = step();
  // The search ran and traced as always; its one-node route is not sent.
  EXPECT_NE(out.find("start 0.000000 0.000000\ngoal  4.000000 4.000000\n"), std::string::npos) << out;
  EXPECT_TRUE(
      logged("cannot plan to the goal (4.200000, 4.000000): no route joins the start node "
             "(0.000000, 0.000000) to the goal node (4.000000, 4.000000)"));
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].pose.length(), 1u);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].position.x, 0.1);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].heading, 0.5);
  EXPECT_EQ(sent[0].velocity[0].vx, 0.0);

  // A goal heading that is not finite would make a route the navigator
  // drops: refused too.
  log.clear();
  goals->write(pose(1, 0, std::nan("")));
  // Nothing is printed, so the heading is checked before the start or the goal is attached to a
  // node. The goal is still used up and answered with a stop route.
  EXPECT_EQ(step(), "");
  EXPECT_TRUE(logged("the goal heading is not finite"));
  sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 1u);

  // A goal on the start node is no error: the goal node and the exact goal.
  log.clear();
  goals->write(pose(0.2, 0.1, 1.0));
  step();
  sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 2u);
  EXPECT_FALSE(logged("cannot plan"));
}

// A stop route repeats the robot's pose, so it is held back while a coordinate or the heading is
// NaN or infinite. The component remembers that it owes one, warns once over the two cycles, and
// sends it with the first finite pose.
TEST_F(QuessaTest, TheStopRouteWaitsForAFinitePose) {
  activateWith(kThreeNodeMap);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Kesh::TimedPose2D robot;
  } cases[] = {{"x", pose(nan, 0, 0)}, {"heading", pose(0, 0, nan)}, {"y", pose(0, INFINITY, 0)}};
  for (const Case& c : cases) {
    log.clear();
    poses->write(c.robot);
    goals->write(pose(300, 0));  // no node near: a stop route is owed
    step();
    step();
    EXPECT_TRUE(routes->drain().empty()) << c.name;
    EXPECT_EQ(log.messages(RTC::Logger::WARN).size(), 1u) << c.name;  // told once
    poses->write(pose(0.5, 0.2, -0.3));
    step();
    auto sent = routes->drain();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    ASSERT_EQ(sent[0].pose.length(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(sent[0].pose[0].position.x, 0.5) << c.name;
    EXPECT_DOUBLE_EQ(sent[0].pose[0].heading, -0.3) << c.name;
    step();
    EXPECT_TRUE(routes->drain().empty()) << c.name;  // owed once, sent once
  }
}

// Standard output to /dev/null while this lives: a long search traces
// megabytes.
class QuietStdout {
 public:
  // Swaps the descriptor below stdio, so buffered text is flushed before each swap: here, or
  // earlier output would end in /dev/null; in the destructor, or the traces would appear on the
  // restored stdout.
  QuietStdout() {
    std::fflush(stdout);
    m_saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
  }

 private:
  int m_saved = -1;
};

TEST_F(QuessaTest, ASearchPastItsBoundIsAnErrorNamingTheMapAndStopsTheRobot) {
  EXPECT_EQ(component->getProperties().getProperty("conf.default.max_search_steps"), "2000000");
  const bench::RouteMap map = bench::makeRouteMap(300, 1);  // its search takes about 6,000 entries
  ASSERT_TRUE(component->configuration().requestValue("max_search_steps", "1000"));
  harness.step(component);
  activateWith(map.text.c_str());
  poses->write(pose(map.x[0], map.y[0], 0.25));
  goals->write(pose(map.x[299], map.y[299]));
  std::vector<Kesh::TimedPath2DSeq> sent;
  {
    QuietStdout quiet;
    // A plan can be spread over several cycles, so the answer need not come from the first step.
    // The limit of 100 ends the loop if none comes.
    for (int cycle = 0; cycle < 100 && sent.empty(); ++cycle) {
      harness.step(component);
      sent = routes->drain();
    }
  }
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].pose.length(), 1u);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].position.x, map.x[0]);
  EXPECT_DOUBLE_EQ(sent[0].pose[0].heading, 0.25);
  EXPECT_TRUE(
      logged("the search took 1000 queue entries (max_search_steps) without ending, on a map of 300 nodes "
             "and " +
             std::to_string(map.links.size()) + " links"));

  // With the default bound the same goal is planned.
  ::testing::internal::CaptureStdout();
  harness.deactivate(component);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(component->configuration().requestValue("max_search_steps", "2000000"));
  harness.step(component);
  activateWith(map.text.c_str());
  // No new pose is written: the one from the first activation still serves as the start.
  goals->write(pose(map.x[299], map.y[299]));
  {
    QuietStdout quiet;
    harness.step(component);
  }
  sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GT(sent[0].pose.length(), 2u);
}

// Activation still returns RTC_OK, as with a missing map, but the component plans nothing and
// leaves the goal unread.
TEST_F(QuessaTest, ABoundBelowOneIsRefusedAtActivation) {
  ASSERT_TRUE(component->configuration().requestValue("max_search_steps", "0"));
  harness.step(component);
  activateWith(kThreeNodeMap);
  EXPECT_TRUE(logged("max_search_steps 0 must be 1 or more"));
  poses->write(pose(0, 0));
  goals->write(pose(1, 1));
  step();
  EXPECT_TRUE(routes->drain().empty());
  EXPECT_EQ(waitingGoals(), 1u);
}

// A plan runs in slices of the context's cycles: a deactivation between
// two abandons it, sends nothing and frees the graph.
TEST_F(QuessaTest, ADeactivationDuringAPlanAbandonsItAndTheNextActivationPlans) {
  const bench::RouteMap map = bench::makeRouteMap(2000, 1);  // about a second of search
  // So high that the bound does not end the plan before the deactivation does.
  ASSERT_TRUE(component->configuration().requestValue("max_search_steps", "1000000000"));
  harness.step(component);
  activateWith(map.text.c_str());
  poses->write(pose(map.x[0], map.y[0]));
  goals->write(pose(map.x[1999], map.y[1999]));
  {
    QuietStdout quiet;
    harness.step(component);
    harness.step(component);
  }
  EXPECT_TRUE(routes->drain().empty());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(harness.deactivate(component), RTC::RTC_OK);
  std::string out = ::testing::internal::GetCapturedStdout();
  // rfind from position 0 tests for a prefix: the graph is taken apart right after "deactivate".
  // Its trace covers 2000 nodes, so a failure shows only the first 200 characters.
  EXPECT_EQ(out.rfind("deactivate\ndelete all path data\n", 0), 0u) << out.substr(0, 200);
  EXPECT_TRUE(logged("deactivated during a plan: the plan is abandoned"));
  // An abandoned plan is not answered with a stop route either.
  EXPECT_TRUE(routes->drain().empty());

  activateWith(kThreeNodeMap);
  poses->write(pose(0, 0));
  goals->write(pose(1, 1));
  step();
  auto sent = routes->drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].pose.length(), 4u);
}

TEST_F(QuessaTest, ADeactivationOnARunningContextTakesEffectWithinATenthOfASecond) {
  const bench::RouteMap map = bench::makeRouteMap(2000, 1);
  ASSERT_TRUE(component->configuration().requestValue("max_search_steps", "1000000000"));
  harness.step(component);
  writeFile("route_map", map.text);
  // Declared before the context and so destroyed after it: stdout comes back only when the context
  // is gone.
  QuietStdout quiet;
  RTC::PeriodicExecutionContext context(100);
  context.addComponent(component);
  context.start();
  ASSERT_EQ(context.activateComponent(component), RTC::RTC_OK);
  poses->write(pose(map.x[0], map.y[0]));
  goals->write(pose(map.x[1999], map.y[1999]));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the plan is under way
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(context.deactivateComponent(component), RTC::RTC_OK);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
#if defined(__SANITIZE_ADDRESS__)
  const double boundMs = 1000;  // the sanitizers slow everything down
#else
  // The whole search takes about a second, so a deactivation that waited for the plan to finish
  // would miss this bound.
  const double boundMs = 100;
#endif
  EXPECT_LT(ms, boundMs);
  EXPECT_TRUE(logged("deactivated during a plan: the plan is abandoned"));
  EXPECT_TRUE(routes->drain().empty());
  // The component belongs to the fixture and outlives this local context, so the cycles are
  // stopped and the component is taken out before the context goes away.
  context.stop();
  context.removeComponent(component);
}

}  // namespace
