/*
 * Turns a target body velocity into two outputs: wheel torques, from a PD step on the measured
 * wheel angles, and a four-byte robot command chosen from the velocity. Activation checks the
 * configured geometry and copies it into Body, which the cycle then uses for indices and radii,
 * while gains and torque factors are read from the parameters at each use. A cycle runs torqueStep
 * and then commandStep, which share the target velocity port. q_prev, t_prev and
 * m_firstSampleTaken carry the last accepted angle sample from cycle to cycle.
 */
#include "Pellandor.h"

#include <cmath>
#include <cstdio>

#include "diff_drive.h"
#include "motion_command.h"

const RTC::Declaration<Pellandor>& Pellandor::declaration() {
  static const RTC::Declaration<Pellandor> d{
      {{"implementation_id", "Pellandor"},
       {"type_name", "Pellandor"},
       {"description", "Pellandor"},
       {"version", "1.0.0"},
       {"vendor", "Harvenkel"},
       {"category", "Three-WheeledMobileRobot"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "1"},
       {"language", "C++"},
       {"lang_type", "compile"}},
      {RTC::port<&Pellandor::m_model_angleIn>("wheel angles of the model [rad]"),
       RTC::port<&Pellandor::m_target_velocityIn>("body velocity to reach"),
       RTC::port<&Pellandor::m_model_torqueOut>("wheel torques for the model"),
       RTC::port<&Pellandor::m_robot_commandOut>("the command bytes for the robot")},
      {RTC::param<&Pellandor::PGainL>("PGainL", "5.0", "left wheel P gain").withWidget("text"),
       RTC::param<&Pellandor::DGainL>("DGainL", "5.0", "left wheel D gain").withWidget("text"),
       RTC::param<&Pellandor::PGainR>("PGainR", "5.0", "right wheel P gain").withWidget("text"),
       RTC::param<&Pellandor::DGainR>("DGainR", "5.0", "right wheel D gain").withWidget("text"),
       RTC::param<&Pellandor::leftWheelID>("leftWheelID", "1", "index of the left wheel").withWidget("text"),
       RTC::param<&Pellandor::rightWheelID>("rightWheelID", "0", "index of the right wheel").withWidget("text"),
       RTC::param<&Pellandor::radiusOfLeftWheel>("radiusOfLeftWheel", "0.018", "left wheel radius [m]")
           .withWidget("text"),
       RTC::param<&Pellandor::radiusOfRightWheel>("radiusOfRightWheel", "0.018", "right wheel radius [m]")
           .withWidget("text"),
       RTC::param<&Pellandor::lengthOfAxle>("lengthOfAxle", "0.078", "distance between the wheels [m]")
           .withWidget("text"),
       RTC::param<&Pellandor::radiusOfBodyArea>("radiusOfBodyArea", "0.15", "radius of the robot body [m]")
           .withWidget("text"),
       RTC::param<&Pellandor::torqueSensitivity>("torqueSensitivity", "1.0", "torque per command unit")
           .withWidget("text"),
       RTC::param<&Pellandor::torqueConstant>("torqueConstant", "1.0", "torque per unit of current")
           .withWidget("text")}};
  return d;
}

using pellandor::L;
using pellandor::R;

Pellandor::Pellandor(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_model_angle(),
      m_target_velocity(),
      m_model_torque(),
      m_robot_command(),
      m_model_angleIn("model_angle", m_model_angle),
      m_target_velocityIn("target_velocity", m_target_velocity),
      m_model_torqueOut("model_torque", m_model_torque),
      m_robot_commandOut("robot_command", m_robot_command) {}

RTC::ReturnCode_t Pellandor::onInitialize() {
  declaration().registerPorts(*this);

  declaration().bindParameters(*this);

  // The lengths are set once here; later code indexes the two torques and the four command bytes
  // without resizing.
  m_model_torque.data.length(2);
  m_model_torque.data[0] = 0.0;
  m_model_torque.data[1] = 0.0;
  m_robot_command.data.length(4);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Pellandor::onActivated(RTC::UniqueId) {
  m_log.info("on Activated");
  m_model_angleIn.read();
  m_target_velocityIn.read();

  pellandor::BodyGeometry body;
  body.leftID = leftWheelID;
  body.rightID = rightWheelID;
  body.wheelRadius[L] = radiusOfLeftWheel;
  body.wheelRadius[R] = radiusOfRightWheel;
  // Half the wheel distance, 0.039 m for the default axle of 0.078 m; radiusOfBodyArea plays no
  // part in it.
  body.bodyRadius = lengthOfAxle * 0.5;
  // The per-wheel arrays have one slot per wheel: any other IDs would reach
  // outside them, and a zero radius would make every torque infinite.
  std::string error = pellandor::geometry_error(body);
  if (!error.empty()) {
    m_log.error("activation refused: %s", error.c_str());
    return RTC::RTC_ERROR;
  }
  // Assigned only after the check, so a refused activation leaves the earlier Body as it was.
  // Geometry parameters changed while active have no effect until the next activation.
  Body = body;
  m_log.debug("Body.leftID: %d   Body.rightID: %d", Body.leftID, Body.rightID);
  m_log.debug("Body.wheelRadius[L]: %f Body.wheelRadius[R]: %f   Body.bodyRadius: %f", Body.wheelRadius[L],
              Body.wheelRadius[R], Body.bodyRadius);

  q_prev[0] = q_prev[1] = 0.0;
  m_t = t_prev = 0.0;
  m_angleStamp = RTC::Time();
  // Makes the next angle sample a mere reference. Without this it would be measured against the
  // angle 0 and time 0 set above.
  m_firstSampleTaken = false;
  m_staleReported = false;

  writeCommand(pellandor::kStopCommand);
  return RTC::RTC_OK;
}

// Writes a stop so that the last motion command does not remain the latest one sent.
RTC::ReturnCode_t Pellandor::onDeactivated(RTC::UniqueId) {
  writeCommand(pellandor::kStopCommand);
  return RTC::RTC_OK;
}

// A false result means that the angle sample lacked a wheel, and the cycle then ends without a
// command. A cycle with no new sample still sends one.
RTC::ReturnCode_t Pellandor::onExecute(RTC::UniqueId) {
  if (!torqueStep()) return RTC::RTC_OK;
  commandStep();
  return RTC::RTC_OK;
}

// Measures each angle sample against the last accepted one. After a reference at 1.00 s, a sample
// at 1.01 s gives torques over 0.01 s; a second one at 1.01 s gives zero torques and leaves the
// reference alone; one at 0.50 s becomes the new reference and writes no torque.
bool Pellandor::torqueStep() {
  if (!m_model_angleIn.isNew()) return true;
  m_model_angleIn.read();
  // Comes before the indexing below and before any stored time or angle changes, so a short sample
  // leaves the reference intact.
  if (!diff_drive::holds_wheels(m_model_angle.data.length(), Body.leftID, Body.rightID)) return false;
  double q_L = m_model_angle.data[Body.leftID];
  double q_R = m_model_angle.data[Body.rightID];
  m_angleStamp = m_model_angle.tm;
  m_t = static_cast<double>(m_angleStamp.sec) + static_cast<double>(m_angleStamp.nsec) * 1e-9;

  if (m_firstSampleTaken) {
    double dt = m_t - t_prev;
    if (dt < 0) {
      // The clock started again (a simulator restart): measuring against
      // the old samples would never succeed, so timing restarts from this
      // one, as after activation.
      m_log.warn("[Pellandor Torque] angle sample at %f[s] is earlier than %f[s]: timing restarts from it", m_t,
                 t_prev);
      m_staleReported = false;
      m_firstSampleTaken = false;
    }
  }
  // Tested again because the restart branch above may have cleared the flag; such a sample skips
  // the torques and goes straight to being stored.
  if (m_firstSampleTaken) {
    double dt = m_t - t_prev;
    if (!(dt > 0)) {
      // No rate can be measured over a zero interval (or a NaN stamp): the
      // wheels get no drive, and the sample is not taken as the new
      // reference, so the next later sample is measured against the last
      // good one.
      if (!m_staleReported)
        m_log.warn("[Pellandor Torque] angle sample at %f[s] is not later than %f[s]: torques set to 0", m_t, t_prev);
      m_staleReported = true;
      m_model_torque.data[Body.leftID] = 0.0;
      m_model_torque.data[Body.rightID] = 0.0;
      m_log.debug("[Pellandor Torque] Time = %f[s]  Torque(L,R) = (%f, %f)", m_t, m_model_torque.data[Body.leftID],
                  m_model_torque.data[Body.rightID]);
      m_model_torque.tm = m_angleStamp;
      m_model_torqueOut.write();
      return true;
    }
    m_staleReported = false;
    // Must run before q_prev is overwritten below, since the rates come from the difference
    // between the two samples.
    computeTorques(dt);
    m_log.debug("[Pellandor Torque] Time = %f[s]  Torque(L,R) = (%f, %f)", m_t, m_model_torque.data[Body.leftID],
                m_model_torque.data[Body.rightID]);
    m_model_torque.tm = m_angleStamp;
    m_model_torqueOut.write();
  }
  // Reached by a first sample, a restart and a measured sample, but not by a zero interval, which
  // has returned above.
  m_firstSampleTaken = true;
  q_prev[Body.leftID] = q_L;
  q_prev[Body.rightID] = q_R;
  t_prev = m_t;
  return true;
}

// Needs dt above zero and q_prev still holding the previous sample. It fills the torque buffer in
// place and leaves stamping and writing to the caller; each path sets both wheels, so no torque of
// an earlier cycle remains.
void Pellandor::computeTorques(double dt) {
  double* torque = m_model_torque.data.get_buffer();
  // Without a new target the wheels get no drive. This has to be asked before commandStep reads
  // the same port, or a target taken there would no longer count as new here.
  if (!m_target_velocityIn.isNew()) {
    torque[Body.leftID] = 0.0;
    torque[Body.rightID] = 0.0;
    return;
  }
  m_target_velocityIn.read();
  double vx = m_target_velocity.data.vx;
  double va = m_target_velocity.data.va;
  pellandor::WheelRates ref = pellandor::reference_rates(vx, va, Body, torqueConstant);
  pellandor::WheelStep l = pellandor::pd_wheel_step(m_model_angle.data[Body.leftID], q_prev[Body.leftID], ref.left, dt,
                                                    PGainL, DGainL, torqueSensitivity);
  pellandor::WheelStep r = pellandor::pd_wheel_step(m_model_angle.data[Body.rightID], q_prev[Body.rightID], ref.right,
                                                    dt, PGainR, DGainR, torqueSensitivity);
  // Both wheels are judged together, since zeroing one and driving the other would make the robot
  // turn.
  if (std::isfinite(l.torque) && std::isfinite(r.torque)) {
    torque[Body.leftID] = l.torque;
    torque[Body.rightID] = r.torque;
  } else {
    // A non-finite command or angle must not reach the model as a torque.
    m_log.warn("[Pellandor Torque] torques not finite (vx %f, va %f): set to 0", vx, va);
    torque[Body.leftID] = 0.0;
    torque[Body.rightID] = 0.0;
  }
  // The torques are already in place here, so leaving early skips nothing but the debug output.
  if (!RTC::Logger::isAdmitted(RTC::Logger::DEBUG)) return;
  m_log.debug(" Pgain(L): %f Pgain(R): %f Dgain(L): %f Dgain(R): %f", PGainL, PGainR, DGainL, DGainR);
  m_log.debug(" TransVel: %f RotVel: %f", vx, va);
  m_log.debug(" q_ref(L): %f q(L): %f [q_ref-q](L): %f dq_ref(L): %f dq(L): %f [dq_ref-dq](L): %f", l.q_ref, l.q,
              l.q_ref - l.q, l.dq_ref, l.dq, l.dq_ref - l.dq);
  m_log.debug(" q_ref(R): %f q(R): %f [q_ref-q](R): %f dq_ref(R): %f dq(R): %f [dq_ref-dq](R): %f", r.q_ref, r.q,
              r.q_ref - r.q, r.dq_ref, r.dq, r.dq_ref - r.dq);
  m_log.debug(" Ptorque(L): %f Dtorque(L): %f", l.p_torque, l.d_torque);
  m_log.debug(" Ptorque(R): %f Dtorque(R): %f", r.p_torque, r.d_torque);
}

// Runs whether or not an angle sample came, so the robot command does not depend on the model's
// timing.
void Pellandor::commandStep() {
  m_target_velocityIn.read();
  // Commands outside the table (|W| above 90 deg/s, NaN) ask the robot to stop.
  const char* code =
      pellandor::motion_command(m_target_velocity.data.vx, m_target_velocity.data.va).value_or(pellandor::kStopCommand);
  writeCommand(code);
  std::printf("m_robot_command.data[0][1][2][3] = %c%c%c%c\n", m_robot_command.data[0], m_robot_command.data[1],
              m_robot_command.data[2], m_robot_command.data[3]);
  // Makes the line appear at once even when stdout is buffered, as it is when sent to a file or
  // pipe.
  std::fflush(stdout);
}

// The code must have at least four characters; exactly four are copied, without a terminator. The
// port is written on each call, even when the command has not changed.
void Pellandor::writeCommand(const char* code) {
  for (CORBA::ULong i = 0; i < 4; ++i) m_robot_command.data[i] = static_cast<CORBA::Octet>(code[i]);
  m_robot_commandOut.write();
}

extern "C" {
void PellandorInit(RTC::Manager* manager) {
  manager->registerFactory(Pellandor::declaration().profile(), RTC::Create<Pellandor>, RTC::Delete<Pellandor>);
}
}
