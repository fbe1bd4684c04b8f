/*
 * Simulates a two-wheeled robot in a walled world, one fixed step per onExecute. onInitialize
 * registers the ports and binds the parameters; onActivated has configure check them and copy them
 * into the members that the steps use, then puts the robot at its initial pose. Each step feeds
 * the newest torques into m_hold, computes the next m_state, advances m_clock and publishes
 * readings taken from the new state. A step relies on an earlier successful configure for its
 * length, its world and the wheel IDs that index the sequences.
 */
#include "RobotDynamics.h"

#include <cmath>

#include "diff_drive.h"

// A room of 5 m by 3 m with two boxes in it; the robot starts at the origin
// facing +x, towards the first box.
#define ROBOT_DYNAMICS_WORLD "box -2.0 -1.5 3.0 1.5; box 1.2 -0.3 1.5 0.0; box -1.2 0.6 -0.8 1.0"

// clang-format off
static const char* const robotdynamics_profile[] = {
    "implementation_id", "RobotDynamics",
    "type_name", "RobotDynamics",
    "description", "dynamics model of a differential-drive robot",
    "version", "1.0.0",
    "vendor", "sim",
    "category", "Simulator",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    "exec_cxt.periodic.rate", "100.0",
    "conf.default.dt", "0.01",
    "conf.default.leftWheelID", "1",
    "conf.default.rightWheelID", "0",
    "conf.default.radiusOfLeftWheel", "0.018",
    "conf.default.radiusOfRightWheel", "0.018",
    "conf.default.lengthOfAxle", "0.078",
    "conf.default.wheel_inertia", "0.5",
    "conf.default.wheel_damping", "0.05",
    "conf.default.torque_timeout", "0.1",
    "conf.default.initial_x", "0.0",
    "conf.default.initial_y", "0.0",
    "conf.default.initial_heading", "0.0",
    "conf.default.world", ROBOT_DYNAMICS_WORLD,
    "conf.default.urg_count", "314",
    "conf.default.urg_res", "0.573",
    "conf.default.urg_anglefront", "157",
    "conf.default.urg_anglemin", "0",
    "conf.default.urg_pos_x", "0.0906",
    "conf.default.urg_pos_y", "0.0",
    "conf.default.urg_pos_theta", "0.0",
    "conf.default.urg_max_range", "4.0",
    ""};
// clang-format on

namespace {
// The placeholder camera image: a small grey frame, one 0xRRGGBB per pixel.
const CORBA::ULong kImagePixels = 8 * 6;
const CORBA::Long kGrey = 0x808080;

// False for NaN and infinity as well as for zero and negatives.
bool positive(double x) { return std::isfinite(x) && x > 0; }
}  // namespace

// Each port is tied to the data member passed with it: read() on the in port fills m_torque, and
// write() on an out port sends what its member holds at that moment.
RobotDynamics::RobotDynamics(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_torque(),
      m_angle(),
      m_range(),
      m_image(),
      m_touch(),
      m_truePose(),
      m_torqueIn("torque", m_torque),
      m_angleOut("angle", m_angle),
      m_rangeOut("range_sensor", m_range),
      m_imageOut("color_image", m_image),
      m_touchOut("touch_sensor", m_touch),
      m_truePoseOut("true_pose", m_truePose) {}

// The defaults given to bindParameter repeat the conf.default entries of the profile above, so a
// change to one needs the same change in the other.
RTC::ReturnCode_t RobotDynamics::onInitialize() {
  addInPort("torque", m_torqueIn);
  addOutPort("angle", m_angleOut);
  addOutPort("range_sensor", m_rangeOut);
  addOutPort("color_image", m_imageOut);
  addOutPort("touch_sensor", m_touchOut);
  addOutPort("true_pose", m_truePoseOut);

  bindParameter("dt", m_dt, "0.01");
  bindParameter("leftWheelID", m_leftWheelID, "1");
  bindParameter("rightWheelID", m_rightWheelID, "0");
  bindParameter("radiusOfLeftWheel", m_radiusOfLeftWheel, "0.018");
  bindParameter("radiusOfRightWheel", m_radiusOfRightWheel, "0.018");
  bindParameter("lengthOfAxle", m_lengthOfAxle, "0.078");
  bindParameter("wheel_inertia", m_wheelInertia, "0.5");
  bindParameter("wheel_damping", m_wheelDamping, "0.05");
  bindParameter("torque_timeout", m_torqueTimeout, "0.1");
  bindParameter("initial_x", m_initialX, "0.0");
  bindParameter("initial_y", m_initialY, "0.0");
  bindParameter("initial_heading", m_initialHeading, "0.0");
  bindParameter("world", m_world, ROBOT_DYNAMICS_WORLD);
  bindParameter("urg_count", m_scanParams.count, "314");
  bindParameter("urg_res", m_scanParams.resolution, "0.573");
  bindParameter("urg_anglefront", m_scanParams.anglefront, "157");
  bindParameter("urg_anglemin", m_scanParams.anglemin, "0");
  bindParameter("urg_pos_x", m_scanParams.pos_x, "0.0906");
  bindParameter("urg_pos_y", m_scanParams.pos_y, "0.0");
  bindParameter("urg_pos_theta", m_scanParams.pos_theta, "0.0");
  bindParameter("urg_max_range", m_scanParams.max_range, "4.0");

  // Sized once, for wheel IDs 0 and 1; publish writes by index and never resizes it.
  m_angle.data.length(2);
  m_image.data.length(kImagePixels);
  for (CORBA::ULong i = 0; i < kImagePixels; ++i) m_image.data[i] = kGrey;
  m_touch.data.length(1);
  // The character '0', not the number zero. Image and touch contents are set only here; publish
  // renews just their stamps.
  m_touch.data[0] = '0';
  return RTC::RTC_OK;
}

// Checks everything before it assigns anything, so a refused activation leaves the values of the
// last good one whole. Steps read only the copies made at the end, so the bound parameters take
// effect at the next activation.
std::string RobotDynamics::configure() {
  // The step is kept in whole nanoseconds, 0.01 s being 10000000; zero stands for a dt that cannot
  // be used.
  uint64_t step = sim::SimClock::step_ns(m_dt);
  if (step == 0) return "dt must be a positive number of seconds (at most 3600)";
  if (!diff_drive::wheel_ids_valid(m_leftWheelID, m_rightWheelID))
    return "leftWheelID and rightWheelID must be 0 and 1, one for each wheel";
  if (!positive(m_radiusOfLeftWheel) || !positive(m_radiusOfRightWheel) || !positive(m_lengthOfAxle))
    return "the wheel radii and lengthOfAxle must be positive";
  if (!positive(m_wheelInertia)) return "wheel_inertia must be positive";
  // Written as a negated >= so that NaN, for which every comparison is false, is refused too.
  if (!(m_wheelDamping >= 0) || !std::isfinite(m_wheelDamping)) return "wheel_damping must not be negative";
  // The upper bound also refuses infinity and keeps the nanosecond value below, at most 3.6e12,
  // well within 64 bits.
  if (!(m_torqueTimeout >= 0) || !(m_torqueTimeout <= 3600.0))
    return "torque_timeout must be between 0 and 3600 seconds";
  if (!std::isfinite(m_initialX) || !std::isfinite(m_initialY) || !std::isfinite(m_initialHeading))
    return "the initial pose must be finite";
  const RTC::Result<> geometry = sim::check_scan_geometry(m_scanParams);
  if (!geometry) return geometry.error();
  RTC::Result<sim::World> world = sim::parse_world(m_world);
  if (!world) return world.error();

  m_stepNs = step;
  m_leftID = m_leftWheelID;
  m_rightID = m_rightWheelID;
  m_params.wheel.inertia = m_wheelInertia;
  m_params.wheel.damping = m_wheelDamping;
  m_params.left_radius = m_radiusOfLeftWheel;
  m_params.right_radius = m_radiusOfRightWheel;
  m_params.axle = m_lengthOfAxle;
  m_scan = m_scanParams;
  m_worldModel = std::move(world.value());
  // Seconds to nanoseconds, the unit of m_clock: 0.1 becomes 100000000.
  m_hold.reset(static_cast<uint64_t>(std::llround(m_torqueTimeout * 1e9)));
  return "";
}

RTC::ReturnCode_t RobotDynamics::onActivated(RTC::UniqueId) {
  std::string error = configure();
  if (!error.empty()) {
    m_log.error("activation refused: %s", error.c_str());
    return RTC::RTC_ERROR;
  }
  // In real time one step must take dt of wall time.
  auto* periodic = dynamic_cast<RTC::PeriodicExecutionContext*>(getExecutionContext());
  // A rate of 100 Hz with dt 0.01 gives 1 and no warning; with dt 0.02 it gives 2, twice real
  // time. The mismatch is only logged, and without a periodic context there is no rate to compare.
  if (periodic != nullptr && std::fabs(periodic->rate() * m_dt - 1.0) > 1e-6)
    m_log.warn("execution rate %f Hz with dt %f s: simulated time runs %f times real time", periodic->rate(), m_dt,
               periodic->rate() * m_dt);

  // Starts from a fresh state, so wheel angles and motion from an earlier run do not carry over;
  // m_clock is deliberately not touched.
  m_state = sim::RobotState();
  m_state.pose.x = m_initialX;
  m_state.pose.y = m_initialY;
  m_state.pose.heading = sim::wrap_angle(m_initialHeading);
  // Samples queued while inactive belong to an earlier run.
  while (m_torqueIn.read()) {
  }
  m_log.info("world of %zu walls; robot at (%f, %f, %f)", m_worldModel.walls.size(), m_state.pose.x, m_state.pose.y,
             m_state.pose.heading);
  return RTC::RTC_OK;
}

// The order matters: torques are taken and looked up at the time the step begins, and the clock
// advances before publish, so the stamps give the time at the end of the step, which is the time
// of the new state.
RTC::ReturnCode_t RobotDynamics::onExecute(RTC::UniqueId) {
  takeTorques();
  uint64_t now = m_clock.now_ns();
  // Derived from m_stepNs rather than m_dt, so the physics and the clock advance by the same
  // rounded amount.
  double dt = static_cast<double>(m_stepNs) * 1e-9;
  m_state = sim::step_robot(m_state, m_hold.left(now), m_hold.right(now), m_params, dt);
  m_clock.advance(m_stepNs);
  publish();
  return RTC::RTC_OK;
}

void RobotDynamics::takeTorques() {
  // The newest sample counts; one that lacks a wheel is not used.
  bool got = false;
  while (m_torqueIn.read()) got = true;
  // Without a new sample m_hold keeps the last one and the time it was taken, from which its age
  // can be judged.
  if (!got) return;
  // This must come before the indexing below. Only the newest sample is examined: if it is too
  // short, a complete one read just before it in the same step is dropped as well.
  if (!diff_drive::holds_wheels(m_torque.data.length(), m_leftID, m_rightID)) return;
  m_hold.take(m_torque.data[m_leftID], m_torque.data[m_rightID], m_clock.now_ns());
}

// One stamp is shared by all outputs of a step, so a receiver can match the scan, the wheel angles
// and the true pose by time.
void RobotDynamics::publish() {
  RTC::Time stamp;
  stamp.sec = m_clock.sec();
  stamp.nsec = m_clock.nsec();

  m_angle.tm = stamp;
  m_angle.data[m_leftID] = m_state.left.angle;
  m_angle.data[m_rightID] = m_state.right.angle;
  m_angleOut.write();

  std::vector<double> ranges = sim::simulate_scan(m_worldModel, m_state.pose, m_scan);
  m_range.tm = stamp;
  // The length follows urg_count, which may differ between activations; a count of 0 sends an
  // empty scan.
  m_range.data.length(static_cast<CORBA::ULong>(ranges.size()));
  for (CORBA::ULong i = 0; i < ranges.size(); ++i) m_range.data[i] = ranges[i];
  m_rangeOut.write();

  m_image.tm = stamp;
  m_imageOut.write();
  m_touch.tm = stamp;
  m_touchOut.write();

  m_truePose.tm = stamp;
  m_truePose.data.position.x = m_state.pose.x;
  m_truePose.data.position.y = m_state.pose.y;
  m_truePose.data.heading = m_state.pose.heading;
  m_truePoseOut.write();
}

extern "C" {
// Only registers the factory under the profile; the manager creates and deletes instances through
// the two functions given here.
void RobotDynamicsInit(RTC::Manager* manager) {
  Skeln::Properties profile(robotdynamics_profile);
  manager->registerFactory(profile, RTC::Create<RobotDynamics>, RTC::Delete<RobotDynamics>);
}
}
