// Path follower: turns the current path segment and the robot's pose into
// a smoothed, limited velocity command.
#pragma once

#include "PathSegment.h"
#include "Quandrel.hh"
#include "control.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Wendral : public RTC::DataFlowComponentBase {
 public:
  explicit Wendral(RTC::Manager* manager);
  ~Wendral() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // The control laws (control.cpp). Public, with the state and parameters
  // below, so that they can be driven on a component made without a
  // manager.
  void initWendral();
  void robot_speed_smooth(double v, double w);
  void regurator(double e, double eth, double R, double v);
  void line_follow(double x, double y, double theta, double px, double py, double a, double v);
  double dist_pos(double x1, double y1, double x2, double y2);
  void to_point(double x, double y, double theta, double px, double py, double a, double v);
  void circle_follow(double x, double y, double theta, double cx, double cy, double r, double v);
  void spin(double theta, double target, double wmax);
  // One time-gated control step for the robot pose (x, y, heading theta).
  void path_following(double x, double y, double theta);

  // The segment in force.
  struct Segment {
    int type = PATH_STOP;
    double x = 0;
    double y = 0;
    double theta = 0;
    double v = 0;
    double w = 0;
    double r = 0;
  };
  Segment m_segment;

  double commanded_v = 0;
  double commanded_w = 0;

  double max_v = 0;
  double max_w = 0;
  double max_acc_v = 0;
  double max_acc_w = 0;
  double line_C1 = 0;
  double line_K1 = 0;
  double line_K2 = 0;
  double line_K3 = 0;
  double line_Dist = 0;
  double control_cycle = 0;

  // Whether a usable pose has arrived: the laws that steer from the pose
  // wait for it (holding a stop) rather than steer from the origin.
  bool m_poseReceived = false;
  // Seconds since the newest usable pose arrived in this process, as of
  // this cycle: past wendral::kPoseAgeLimit those laws hold a stop too.
  double m_poseAge = 0;

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Wendral>& declaration();

 private:
  void takeSegment();
  void takePose();
  void noteHalt(wendral::Halt halt, double x, double y);

  Kesh::TimedPose2D m_position;
  RTC::Path m_target_path;
  Kesh::TimedVelocity2D m_velocity;
  RTC::InPort<Kesh::TimedPose2D> m_positionIn;
  RTC::InPort<RTC::Path> m_target_pathIn;
  RTC::OutPort<Kesh::TimedVelocity2D> m_velocityOut;

  // Newest usable pose.
  double m_x = 0;
  double m_y = 0;
  double m_heading = 0;
  bool m_poseFaultLogged = false;                                   // one warning per run of unusable poses
  RTC::InPort<Kesh::TimedPose2D>::Clock::time_point m_poseArrival;  // of the newest usable pose
  wendral::Halt m_halt = wendral::Halt::None;                       // the stall last told
};

extern "C" {
void WendralInit(RTC::Manager* manager);
}
