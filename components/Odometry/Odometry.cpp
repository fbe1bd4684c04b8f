/*
 * Turns wheel-angle samples into a robot pose by dead reckoning from a reference pose. Each cycle
 * first takes the pending references, then at most one wheel sample, which becomes two wheel
 * rates, one integration step and one output pose. The members come in current and old pairs; the
 * old set is the state after the last accepted sample and advances only when a step succeeds.
 * Activation checks the parameters, copies them and clears this state, so it must run before the
 * first cycle.
 */
#include "Odometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "diff_drive.h"

const RTC::Declaration<Odometry>& Odometry::declaration() {
  // Built once, on the first call; the factory profile, the ports and the parameters all come from
  // this one object.
  static const RTC::Declaration<Odometry> d{
      {{"implementation_id", "Odometry"},
       {"type_name", "Odometry"},
       {"description", "detect position by Odometry"},
       {"version", "4.0.0"},
       {"vendor", "Tolvane Marquel"},
       {"category", "Localization"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"},
       {"exec_cxt.periodic.rate", "1000.0"}},
      {RTC::port<&Odometry::CurrentWheelAngle>("wheel angles [rad]"),
       RTC::port<&Odometry::LocalizedPosition>("reference pose to integrate from"),
       RTC::port<&Odometry::OdometryPosition>("the integrated pose")},
      {RTC::param<&Odometry::leftWheelID>("leftWheelID", "1", "index of the left wheel in the angle sample"),
       RTC::param<&Odometry::rightWheelID>("rightWheelID", "0", "index of the right wheel in the angle sample"),
       RTC::param<&Odometry::radiusOfLeftWheel>("radiusOfLeftWheel", "0.018", "left wheel radius [m]"),
       RTC::param<&Odometry::radiusOfRightWheel>("radiusOfRightWheel", "0.018", "right wheel radius [m]"),
       RTC::param<&Odometry::lengthOfAxle>("lengthOfAxle", "0.078", "distance between the wheels [m]"),
       RTC::param<&Odometry::radiusOfBodyArea>("radiusOfBodyArea", "0.15", "radius of the robot body [m] (unused)")}};
  return d;
}

// Time step of the first sample after activation: that sample is its own
// previous sample, so its rates are 0 whatever the step is.
static const double kFirstSampleTimeStep = 100000.0;

// The ports are bound to the sample members, so those must be constructed first. Declaration order
// in the class decides that, not the order of this list.
Odometry::Odometry(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_wheelAngle(),
      m_localizedPosition(),
      m_odometryPosition(),
      CurrentWheelAngle("CurrentWheelAngle", m_wheelAngle),
      LocalizedPosition("LocalizedPosition", m_localizedPosition),
      OdometryPosition("OdometryPosition", m_odometryPosition) {}

RTC::ReturnCode_t Odometry::onInitialize() {
  declaration().registerPorts(*this);
  declaration().bindParameters(*this);
  std::cout << "OnInitialize()" << std::endl;
  // These two limits come from constants and are not among the bound parameters, so the
  // configuration does not change them.
  arcThreshold = odometry::kArcThreshold;
  maxTurningRadius = odometry::kMaxTurningRadius;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Odometry::onActivated(RTC::UniqueId) {
  std::cout << "on Activated" << std::endl;
  // The wheel arrays hold two wheels: each index must pick its own entry.
  if (!diff_drive::wheel_ids_valid(leftWheelID, rightWheelID)) {
    m_log.error("leftWheelID %d and rightWheelID %d must be 0 and 1, one each", leftWheelID, rightWheelID);
    return RTC::RTC_ERROR;
  }
  // The yaw rate divides by the half axle.
  if (!(lengthOfAxle > 0) || !std::isfinite(lengthOfAxle)) {
    m_log.error("lengthOfAxle %g must be a positive length", lengthOfAxle);
    return RTC::RTC_ERROR;
  }

  // The checked indices are copied, and the array accesses use the copies, so a parameter changed
  // during a run takes effect only at the next activation.
  m_leftIndex = leftWheelID;
  m_rightIndex = rightWheelID;
  m_geometry.leftRadius = radiusOfLeftWheel;
  m_geometry.rightRadius = radiusOfRightWheel;
  m_geometry.halfAxle = lengthOfAxle * 0.5;

  m_vL = m_vR = m_v = m_vOld = 0;
  m_omega = 0;
  m_t = m_tOld = m_dt = 0;
  m_stamp = RTC::Time();
  for (int i = 0; i < 2; ++i) m_angle[i] = m_angleOld[i] = m_rate[i] = 0;
  // With both flags cleared, a run integrates nothing until a reference pose has come, and its
  // first wheel sample only sets the angle baseline.
  poseInitialized = false;
  firstWheelSample = false;
  m_unusableReported = false;
  m_gapReported = false;

  // One pending sample of each input belongs to the previous run.
  CurrentWheelAngle.read();
  LocalizedPosition.read();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Odometry::onDeactivated(RTC::UniqueId) {
  std::cout << "on Deactivated" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Odometry::onExecute(RTC::UniqueId) {
  // Every pending reference is taken; the last one wins.
  while (!LocalizedPosition.isEmpty())
    if (!getLocalizedPosition()) break;
  if (!poseInitialized) return RTC::RTC_OK;
  if (!CurrentWheelAngle.isNew()) return RTC::RTC_OK;
  if (!getWheelAngleData()) return RTC::RTC_OK;
  if (!calcOdometry()) return RTC::RTC_OK;
  // Reached only after a successful step. A dropped sample leaves the old pose, angles and time
  // alone, so the next good one covers the wheel travel since the last good one.
  setCurrentToOld();
  // Holds the cycle for at least 10 ms before the pose goes out, so no more than 100 poses a
  // second are sent, whatever the declared rate.
  std::this_thread::sleep_for(std::chrono::microseconds(10000));
  outputData();
  return RTC::RTC_OK;
}

// The result tells the draining loop whether a sample was read, not whether it was used: a
// non-finite reference returns true so that later ones are still taken. A good one overwrites only
// the old pose. Old angles and speed stay, so the next step adds the whole wheel travel since the
// last accepted sample to the new reference.
bool Odometry::getLocalizedPosition() {
  if (!LocalizedPosition.read()) return false;
  const RTC::Pose2D& p = m_localizedPosition.data;
  // A non-finite reference would poison every later step.
  if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.heading)) {
    m_log.warn("reference pose (%g, %g, %g) is not finite; ignored", p.position.x, p.position.y, p.heading);
    return true;
  }
  m_poseOld.x = p.position.x;
  m_poseOld.y = p.position.y;
  m_poseOld.theta = p.heading;
  if (!poseInitialized) {
    poseInitialized = true;
    std::cout << " [INITIALIZED] X = " << p.position.x << " , Y = " << p.position.y << " , THETA =" << p.heading
              << std::endl;
  }
  return true;
}

bool Odometry::getWheelAngleData() {
  if (!CurrentWheelAngle.read()) return false;
  // Must come before the indexing below: with the indices 1 and 0 a sample needs at least 2
  // values.
  if (!diff_drive::holds_wheels(m_wheelAngle.data.length(), m_leftIndex, m_rightIndex)) {
    const CORBA::ULong needed = static_cast<CORBA::ULong>(std::max(m_leftIndex, m_rightIndex)) + 1;
    if (!m_unusableReported)
      m_log.warn("wheel-angle sample holds %u values, the wheel indices need %u; dropped",
                 static_cast<unsigned>(m_wheelAngle.data.length()), static_cast<unsigned>(needed));
    m_unusableReported = true;
    return false;
  }
  const double left = m_wheelAngle.data[m_leftIndex];
  const double right = m_wheelAngle.data[m_rightIndex];
  if (!std::isfinite(left) || !std::isfinite(right)) {
    if (!m_unusableReported) m_log.warn("wheel-angle sample has a non-finite angle; dropped");
    m_unusableReported = true;
    return false;
  }
  m_unusableReported = false;

  const int L = m_leftIndex;
  const int R = m_rightIndex;
  m_angle[L] = left;
  m_angle[R] = right;
  m_stamp = m_wheelAngle.tm;
  // Seconds and nanoseconds become one number: 12 s and 500000000 ns give 12.5. For stamps around
  // 1.7e9 s a double resolves about 0.24 microseconds, which bounds how finely two samples can be
  // told apart.
  m_t = static_cast<double>(static_cast<unsigned long>(m_stamp.sec)) +
        static_cast<double>(static_cast<unsigned long>(m_stamp.nsec)) * 1e-9;

  // The flag is true once a first sample has been taken. That sample is its own baseline, so
  // (angle - old) is 0 for both wheels.
  if (!firstWheelSample) {
    firstWheelSample = true;
    m_angleOld[L] = m_angle[L];
    m_angleOld[R] = m_angle[R];
    m_dt = kFirstSampleTimeStep;
    std::cout << " [INITIALIZED] Angle[L] = " << m_angle[L] << " , Angle[R] = " << m_angle[R] << std::endl;
  } else {
    m_dt = m_t - m_tOld;
    // An equal stamp would divide by zero below and an older one would flip the sign of the rates.
    // The old time is kept, so the next newer sample is measured from the last accepted one.
    if (!(m_dt > 0)) {
      std::cout << "== [ERROR(timeStep)] [Old or Same] timestamp's data were send, so couldn't "
                   "calculate Odometry position values. "
                << std::endl;
      return false;
    }
    // A long gap is only reported; the sample is still used, with rates averaged over the gap.
    if (m_dt > odometry::kMaxAveragedStep) {
      if (!m_gapReported)
        m_log.warn("wheel samples %.3f s apart (more than %.3f s): the step is the wheel travel over the gap", m_dt,
                   odometry::kMaxAveragedStep);
      m_gapReported = true;
    } else {
      m_gapReported = false;
    }
  }

  // A wheel going from 1.0 to 1.2 rad in 0.01 s gives 20 rad/s. The difference is not wrapped, so
  // the angles must run on past a full turn: a reset from 6.28 to 0 would count as almost a turn
  // backwards.
  m_rate[L] = (m_angle[L] - m_angleOld[L]) / m_dt;
  m_rate[R] = (m_angle[R] - m_angleOld[R]) / m_dt;

  std::cout << "    Ang[R] = " << m_angle[R] << "    Ang[L] = " << m_angle[L] << std::endl;
  std::cout << " AngOld[R] = " << m_angleOld[R] << " AngOld[L] = " << m_angleOld[L] << std::endl;
  std::cout << "       [R] = " << m_angle[R] - m_angleOld[R] << "       [L] = " << m_angle[L] - m_angleOld[L]
            << std::endl;
  return true;
}

bool Odometry::calcOdometry() {
  odometry::StepInput in;
  in.previous = m_poseOld;
  in.previousV = m_vOld;
  in.leftRate = m_rate[m_leftIndex];
  in.rightRate = m_rate[m_rightIndex];
  in.dt = m_dt;
  odometry::StepLimits limits;
  limits.arcThreshold = arcThreshold;
  limits.maxTurningRadius = maxTurningRadius;
  const odometry::StepResult r = odometry::integrate_step(in, m_geometry, limits);
  // Overflowing rates would leave a non-finite pose that every later step
  // inherits: the sample is dropped and the state stays at the last one.
  if (!std::isfinite(r.pose.x) || !std::isfinite(r.pose.y) || !std::isfinite(r.pose.theta) || !std::isfinite(r.v)) {
    m_log.error("odometry step of the wheel sample at %u.%09u s is not finite; dropped",
                static_cast<unsigned>(m_stamp.sec), static_cast<unsigned>(m_stamp.nsec));
    return false;
  }
  // Results are copied only after the finite check, so a rejected step leaves the current pose and
  // speeds as they were.
  m_vL = r.vL;
  m_vR = r.vR;
  m_v = r.v;
  m_omega = r.omega;
  m_pose = r.pose;
  return true;
}

// Pose, speed, angles and time advance together. If the angles stayed behind while the pose moved
// on, the next step would count the same wheel travel twice.
void Odometry::setCurrentToOld() {
  m_poseOld = m_pose;
  m_vOld = m_v;
  m_angleOld[m_leftIndex] = m_angle[m_leftIndex];
  m_angleOld[m_rightIndex] = m_angle[m_rightIndex];
  m_tOld = m_t;
}

// The pose carries the stamp of the wheel sample it was computed from, not the time of sending, so
// the delay in the cycle does not shift it.
void Odometry::outputData() {
  m_odometryPosition.tm.sec = m_stamp.sec;
  m_odometryPosition.tm.nsec = m_stamp.nsec;
  m_odometryPosition.data.position.x = m_pose.x;
  m_odometryPosition.data.position.y = m_pose.y;
  m_odometryPosition.data.heading = m_pose.theta;
  OdometryPosition.write();
}

extern "C" {
// C linkage keeps the symbol name unmangled, so it can be looked up by name when the module is
// loaded.
void OdometryInit(RTC::Manager* manager) {
  manager->registerFactory(Odometry::declaration().profile(), RTC::Create<Odometry>, RTC::Delete<Odometry>);
}
}
