// A loadable test peer for the chain: gives the planner a second goal once
// the robot has moved a set distance from its first pose, i.e. in the
// middle of the route to the first goal.
#include <cmath>
#include <cstdio>

#include "Quandrel.hh"
#include "rtc/Component.h"

namespace {

// Records the first pose it reads as an origin and writes one goal once a pose lies far enough
// from it. The init function gives the manager this profile with the create and delete functions,
// and onInitialize binds the parameters. onExecute does the rest, with m_haveOrigin and m_sent
// carrying its progress from cycle to cycle.
const char* const profile[] = {"implementation_id",
                               "SecondGoal",
                               "type_name",
                               "SecondGoal",
                               "max_instance",
                               "1",
                               "conf.default.x",
                               "0",
                               "conf.default.y",
                               "0",
                               "conf.default.heading",
                               "0",
                               "conf.default.after_distance",
                               "0.5",
                               ""};

class SecondGoal : public RTC::DataFlowComponentBase {
 public:
  explicit SecondGoal(RTC::Manager* m) : DataFlowComponentBase(m), m_poseIn("pose", m_pose), m_goalOut("goal", m_goal) {
    registerInPort("pose", m_poseIn);
    registerOutPort("goal", m_goalOut);
  }
  RTC::ReturnCode_t onInitialize() override {
    // The defaults here repeat those in the profile and in the member initialisers; change them
    // together.
    bindParameter("x", m_x, "0");
    bindParameter("y", m_y, "0");
    bindParameter("heading", m_heading, "0");
    bindParameter("after_distance", m_afterDistance, "0.5");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    // Without a pose the cycle ends before the origin can be taken from an unfilled variable.
    if (m_sent || !m_poseIn.read()) return RTC::RTC_OK;
    const double x = m_pose.data.position.x, y = m_pose.data.position.y;
    if (!m_haveOrigin) {
      m_originX = x;
      m_originY = y;
      m_haveOrigin = true;
    }
    // Straight-line distance, not path length: with 0.5, going from (1, 1) to (1, 1.4) waits and
    // to (1, 1.5) sends. A distance of 0 sends on the first pose.
    if (std::hypot(x - m_originX, y - m_originY) < m_afterDistance) return RTC::RTC_OK;
    m_goal.data.position.x = m_x;
    m_goal.data.position.y = m_y;
    m_goal.data.heading = m_heading;
    m_goalOut.write();
    // No method clears this, so a re-activated instance stays silent.
    m_sent = true;
    std::printf("second goal (%f, %f, %f) sent with the robot at (%f, %f)\n", m_x, m_y, m_heading, x, y);
    // Piped output is buffered; flushing lets a watching process see the line at once.
    std::fflush(stdout);
    return RTC::RTC_OK;
  }

 private:
  Kesh::TimedPose2D m_pose;
  RTC::InPort<Kesh::TimedPose2D> m_poseIn;
  Kesh::TimedPose2D m_goal;
  RTC::OutPort<Kesh::TimedPose2D> m_goalOut;
  double m_x = 0, m_y = 0, m_heading = 0, m_afterDistance = 0.5;
  double m_originX = 0, m_originY = 0;
  bool m_haveOrigin = false;
  bool m_sent = false;
};

}  // namespace

extern "C" void SecondGoalInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(profile), RTC::Create<SecondGoal>, RTC::Delete<SecondGoal>);
}
