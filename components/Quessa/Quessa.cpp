/*
 * Plans routes as a robot component: onActivated loads the route map into m_graph, onExecute takes
 * in poses and goals, and plan starts a RouteSearch that continuePlan advances one slice per cycle
 * until sendRoute or refuseGoal ends it. The search works on m_graph and cleans its labels when
 * destroyed, so it has to go before the graph is freed. m_loaded gates planning, and m_stopOwed
 * carries an unsent stop route over to later cycles.
 */
#include "Quessa.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "route_message.h"
#include "route_plot.h"

const RTC::Declaration<Quessa>& Quessa::declaration() {
  static const RTC::Declaration<Quessa> d{
      {{"implementation_id", "Quessa"},
       {"type_name", "Quessa"},
       {"description", "compornent"},
       {"version", "1.0"},
       {"vendor", "MyName"},
       {"category", "example"},
       {"activity_type", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Quessa::m_current_positionIn>("the robot pose, the start of a plan"),
       RTC::port<&Quessa::m_goalIn>("a goal pose; each starts a plan"),
       RTC::port<&Quessa::m_min_pathOut>("the planned route")},
      {RTC::param<&Quessa::m_map_file>("map_file", "route_map", "route map file"),
       RTC::param<&Quessa::m_max_search_steps>("max_search_steps", "2000000", "most queue entries one plan may take")}};
  return d;
}

namespace {
// A search runs at most this long in one cycle; a deactivation waits for
// the end of the slice.
constexpr std::chrono::milliseconds kSearchSlice{20};
}  // namespace

Quessa::Quessa(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_current_position(),
      m_current_positionIn("current_position", m_current_position),
      m_goal(),
      m_goalIn("goal", m_goal),
      m_min_path(),
      m_min_pathOut("min_path", m_min_path) {
  declaration().registerPorts(*this);
  m_loaded = 0;
}

Quessa::~Quessa() {
  m_search.reset();  // cleans the graph's labels: before the graph goes
  release_path(m_route);
  release_path(m_graph);
}

RTC::ReturnCode_t Quessa::onInitialize() {
  declaration().bindParameters(*this);
  return RTC::RTC_OK;
}

// Failures here are logged but still answer RTC_OK: m_loaded stays 0, and onExecute then leaves
// goals unread on their port.
RTC::ReturnCode_t Quessa::onActivated(RTC::UniqueId) {
  // A graph left over from an activation that ended in an error.
  release_path(m_graph);
  m_loaded = 0;
  m_toldWaiting = false;
  m_graph = make_path();
  if (m_graph == nullptr) {
    m_log.error("no memory for the route graph");
    return RTC::RTC_OK;
  }
  if (m_max_search_steps < 1) {
    m_log.error("max_search_steps %lld must be 1 or more; no routes are planned until the next activation",
                m_max_search_steps);
    return RTC::RTC_OK;
  }
  if (auto loaded = load_path_file(m_map_file.c_str(), m_graph, kMaxRouteMapBytes)) {
    m_loaded = 1;
  } else {
    m_log.error("map_file \"%s\": %s; no routes are planned until the next activation", m_map_file.c_str(),
                loaded.error().c_str());
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Quessa::onDeactivated(RTC::UniqueId) {
  if (m_search != nullptr) {
    m_log.warn("deactivated during a plan: the plan is abandoned, no route is sent");
    m_search.reset();
  }
  std::printf("deactivate\n");
  // Both calls free the graph; delete_path also prints its traces, while release_path stays silent
  // for a graph that was not loaded.
  if (m_loaded == 1) {
    delete_path(m_graph);
  } else {
    release_path(m_graph);
  }
  m_graph = nullptr;
  m_loaded = 0;
  return RTC::RTC_OK;
}

// The order matters: poses are read first, so that an owed stop route uses the newest one, and a
// running search is served before the goal port is looked at. A goal that arrives during a search
// therefore waits on its port until that search has ended.
RTC::ReturnCode_t Quessa::onExecute(RTC::UniqueId) {
  while (!m_current_positionIn.isEmpty()) {
    m_current_positionIn.read();
    m_havePose = true;
  }
  if (m_stopOwed) sendOwedStopRoute();
  if (m_search != nullptr) {
    continuePlan();
    return RTC::RTC_OK;
  }
  if (m_loaded == 0 || m_goalIn.isEmpty()) return RTC::RTC_OK;
  // The goal is not read here, so it is still on the port when the first pose arrives;
  // m_toldWaiting keeps the message from being repeated each cycle.
  if (!m_havePose) {
    if (!m_toldWaiting) m_log.info("a goal waits for the first current_position");
    m_toldWaiting = true;
    return RTC::RTC_OK;
  }
  // Of several waiting goals only the last is planned: with three on the port, the first two are
  // read and overwritten.
  m_toldWaiting = false;
  while (!m_goalIn.isEmpty()) m_goalIn.read();
  plan();
  return RTC::RTC_OK;
}

void Quessa::plan() {
  const RTC::Point2D& current = m_current_position.data.position;
  const RTC::Point2D& goal = m_goal.data.position;
  // The navigator drops a route with a non-finite pose and keeps driving
  // the one before.
  if (!std::isfinite(m_goal.data.heading)) {
    refuseGoal("the goal heading is not finite");
    return;
  }
  TD_node* start = set_start_position(m_graph, current.x, current.y);
  std::printf("%f %f\n", current.x, current.y);
  TD_node* end = set_goal_position(m_graph, goal.x, goal.y);
  std::printf("%f %f\n", goal.x, goal.y);
  if (start == nullptr || end == nullptr) {
    // No RouteSearch exists yet whose destructor would clean the labels, so this exit does it.
    reset_labels(m_graph);
    refuseGoal(start == nullptr ? "no route node within 100 m of the current position"
                                : "no route node within 100 m of the goal");
    return;
  }

  m_search.reset(new RouteSearch(m_graph));
  continuePlan();
}

void Quessa::continuePlan() {
  // The pause test is asked only every kPauseEvery (1024) entries, so a slice can overrun
  // kSearchSlice by the time those entries take. The step limit, in contrast, counts over the
  // whole plan and not per slice.
  const auto until = std::chrono::steady_clock::now() + kSearchSlice;
  RouteSearch::Status status =
      m_search->run(m_max_search_steps, [&] { return std::chrono::steady_clock::now() >= until; });
  if (status == RouteSearch::Status::Running) return;
  TD_path* route = m_search->takeRoute();
  m_search.reset();
  if (status == RouteSearch::Status::OverLimit) {
    char why[200];
    std::snprintf(why, sizeof why,
                  "the search took %lld queue entries (max_search_steps) without ending, on a map of %d nodes "
                  "and %d links",
                  m_max_search_steps, m_graph->node_num, m_graph->link_num);
    refuseGoal(why);
    return;
  }
  if (route == nullptr) {
    refuseGoal("no memory for the search");
    return;
  }
  sendRoute(route);
}

// Takes ownership of the route and frees it on both exits. A route of one node means failure only
// when the start and goal nodes differ; when both positions attach to the same node, that single
// node is the valid route and is sent with the goal pose appended.
void Quessa::sendRoute(TD_path* route) {
  m_route = route;
  // The search gives the goal node alone when no link chain reaches it.
  if (m_graph->start_node != m_graph->goal_node && m_route->node_num == 1) {
    delete_path(m_route);
    m_route = nullptr;
    // These nodes belong to m_graph, so deleting the route leaves them usable for the message.
    const TD_node* start = m_graph->start_node;
    const TD_node* end = m_graph->goal_node;
    char why[160];
    std::snprintf(why, sizeof why, "no route joins the start node (%f, %f) to the goal node (%f, %f)", start->x,
                  start->y, end->x, end->y);
    refuseGoal(why);
    return;
  }
  std::vector<std::string> problems;
  draw_path(m_graph, m_route, &problems);
  for (const std::string& p : problems) m_log.error("plot: %s", p.c_str());
  path2pathseq(m_route, m_min_path);
  delete_path(m_route);
  m_route = nullptr;
  append_goal_pose(m_min_path, m_goal.data);
  m_min_pathOut.write();
}

void Quessa::refuseGoal(const char* why) {
  m_log.error("cannot plan to the goal (%f, %f): %s; the robot is told to stop", m_goal.data.position.x,
              m_goal.data.position.y, why);
  // Set before the attempt: if the pose is not finite the flag stays set, and onExecute tries
  // again in each cycle. Clearing m_toldStopWaiting allows one new warning for this goal.
  m_stopOwed = true;
  m_toldStopWaiting = false;
  sendOwedStopRoute();
}

void Quessa::sendOwedStopRoute() {
  const RTC::Pose2D& robot = m_current_position.data;
  if (!std::isfinite(robot.position.x) || !std::isfinite(robot.position.y) || !std::isfinite(robot.heading)) {
    if (!m_toldStopWaiting)
      m_log.warn("the current position (%f, %f, %f) is not finite: the stop route waits for a finite one",
                 robot.position.x, robot.position.y, robot.heading);
    m_toldStopWaiting = true;
    return;
  }
  make_stop_route(m_min_path, robot);
  m_min_pathOut.write();
  m_stopOwed = false;
}

extern "C" {
void QuessaInit(RTC::Manager* manager) {
  manager->registerFactory(Quessa::declaration().profile(), RTC::Create<Quessa>, RTC::Delete<Quessa>);
}
}
