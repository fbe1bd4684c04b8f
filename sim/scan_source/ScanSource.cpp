/*
 * Publishes laser scans of a simulated world, taken from robot poses that arrive on an input port,
 * along with the closest approach to a wall so far. Activation checks the parameters and builds
 * the world; each cycle then drains the queued poses, scans from the newest usable one and writes
 * the results. The robot pose, the scan's stamp and the closest approach carry over from cycle to
 * cycle, and the last is printed on deactivation.
 */
#include "ScanSource.h"

#include <cmath>
#include <cstdio>

// A laser of the URG kind: 682 readings a scan, ten scans a second, on the
// angular grid that the laser converter assumes by default.
// clang-format off
static const char* const scansource_profile[] = {
    "implementation_id", "ScanSource",
    "type_name", "ScanSource",
    "description", "laser range finder over a simulated world",
    "version", "1.0.0",
    "vendor", "sim",
    "category", "Simulator",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    "exec_cxt.periodic.rate", "10.0",
    "conf.default.world", "",
    "conf.default.urg_count", "682",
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

// A single NAN or infinity would otherwise pass through the sine, cosine and distance sums into
// the readings.
bool finite_pose(const Kesh::TimedPose2D& p) {
  return std::isfinite(p.data.position.x) && std::isfinite(p.data.position.y) && std::isfinite(p.data.heading);
}
}  // namespace

ScanSource::ScanSource(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_pose(),
      m_scan(),
      m_closest(),
      m_poseIn("pose", m_pose, RTC::InPortKind::Stream),
      m_scanOut("urg", m_scan),
      m_closestOut("closest", m_closest) {}

RTC::ReturnCode_t ScanSource::onInitialize() {
  addInPort("pose", m_poseIn);
  addOutPort("urg", m_scanOut);
  addOutPort("closest", m_closestOut);
  bindParameter("world", m_world, "");
  // Parameters are bound to m_geometryParams, while scans use the copy m_geometry made at
  // activation. A value changed during a run therefore takes effect, and is checked, only at the
  // next activation.
  bindParameter("urg_count", m_geometryParams.count, "682");
  bindParameter("urg_res", m_geometryParams.resolution, "0.573");
  bindParameter("urg_anglefront", m_geometryParams.anglefront, "157");
  bindParameter("urg_anglemin", m_geometryParams.anglemin, "0");
  bindParameter("urg_pos_x", m_geometryParams.pos_x, "0.0906");
  bindParameter("urg_pos_y", m_geometryParams.pos_y, "0.0");
  bindParameter("urg_pos_theta", m_geometryParams.pos_theta, "0.0");
  bindParameter("urg_max_range", m_geometryParams.max_range, "4.0");
  // Sized once here; onExecute writes the indexes 0 to 2 without checking the length.
  m_closest.data.length(3);
  return RTC::RTC_OK;
}

// Returns the reason for a refusal, or an empty string on success. Both checks come before the
// first assignment, so a refused configuration leaves the former world and geometry as they were.
std::string ScanSource::configure() {
  const RTC::Result<> geometry = sim::check_scan_geometry(m_geometryParams);
  if (!geometry) return geometry.error();
  RTC::Result<sim::World> world = sim::parse_world(m_world);
  if (!world) return world.error();
  m_worldModel = std::move(world.value());
  m_geometry = m_geometryParams;
  return "";
}

RTC::ReturnCode_t ScanSource::onActivated(RTC::UniqueId) {
  std::string error = configure();
  if (!error.empty()) {
    m_log.error("activation refused: %s", error.c_str());
    return RTC::RTC_ERROR;
  }
  // Poses queued while inactive belong to an earlier run.
  while (m_poseIn.read()) {
  }
  // Without this, a second run would scan from the last pose of the first until a new one came in.
  m_havePose = false;
  m_approach.reset();
  m_log.info("world of %zu walls, %d readings a scan", m_worldModel.walls.size(), m_geometry.count);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t ScanSource::onDeactivated(RTC::UniqueId) {
  // The record is cleared on activation and not here, so it covers exactly the run that ends.
  if (m_approach.known())
    std::printf("ScanSource: closest approach %.3f m at (%.3f, %.3f)\n", m_approach.distance(), m_approach.x(),
                m_approach.y());
  else
    std::printf("ScanSource: no closest approach (no pose, or a world without walls)\n");
  std::fflush(stdout);
  return RTC::RTC_OK;
}

// Empties the queue and tells whether a usable pose was among its entries. The last usable one
// stays in m_robot, and its stamp becomes the stamp of the scan.
bool ScanSource::takePoses() {
  bool got = false;
  while (m_poseIn.read()) {
    // Skipped before m_robot and the stamp are touched, so these two stay a matching pair.
    if (!finite_pose(m_pose)) continue;  // a broken pose says nothing about where the robot is
    got = true;
    m_robot.x = m_pose.data.position.x;
    m_robot.y = m_pose.data.position.y;
    m_robot.heading = m_pose.data.heading;
    m_scan.tm = m_pose.tm;
    // Every pose counts for the ground truth, not only the newest.
    m_approach.move_to(m_worldModel, m_robot.x, m_robot.y);
  }
  return got;
}

RTC::ReturnCode_t ScanSource::onExecute(RTC::UniqueId) {
  // Only ever set here, never cleared: in a cycle without new poses the scan is repeated from the
  // last one, under that pose's stamp.
  if (takePoses()) m_havePose = true;
  if (!m_havePose) return RTC::RTC_OK;  // nowhere to scan from yet

  // Ranges are simulated in metres but sent as whole millimetres. The output is resized to the
  // scan's length, so a geometry with 0 readings sends an empty sequence.
  std::vector<int32_t> mm = sim::to_millimetres(sim::simulate_scan(m_worldModel, m_robot, m_geometry));
  m_scan.data.length(static_cast<CORBA::ULong>(mm.size()));
  for (CORBA::ULong i = 0; i < mm.size(); ++i) m_scan.data[i] = mm[i];
  m_scanOut.write();

  // Unknown while the world has no walls; the scan still goes out, but nothing is sent on this
  // port.
  if (m_approach.known()) {
    m_closest.tm = m_scan.tm;
    m_closest.data[0] = m_approach.distance();
    m_closest.data[1] = m_approach.x();
    m_closest.data[2] = m_approach.y();
    m_closestOut.write();
  }
  return RTC::RTC_OK;
}

extern "C" {
void ScanSourceInit(RTC::Manager* manager) {
  Skeln::Properties profile(scansource_profile);
  manager->registerFactory(profile, RTC::Create<ScanSource>, RTC::Delete<ScanSource>);
}
}
