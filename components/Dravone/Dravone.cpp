/*
 * Drives a two-wheel base through a motor controller: each cycle publishes wheel angles from the
 * encoders and turns a body velocity target into two limited wheel commands. Initialization opens
 * the controller, activation checks the geometry and sends the motor settings, and only then do
 * cycles command the motors. Two flags carry the state between these stages: controllerOpen guards
 * the handle, while deviceReady says whether a cycle may run. Stop and go requests arrive through
 * two service ports as flags that the cycle collects after it has taken the target. Every array of
 * two holds the left wheel at index 0 and the right at index 1.
 */
#include "Dravone.h"

#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "controller_records.h"
#include "device_name_file.h"
#include "setserial.h"
#include "wheel_command.h"

namespace {

constexpr int kBaudRate = 921600;
// Raising this alone does not add a motor: the records, commands and loops below are written for
// two.
constexpr int kAxes = 2;  // the controller's motors on the line
constexpr svm_mode_t kVelocityMode = 3;

double seconds(const RTC::Time& t) { return t.sec + t.nsec * 1e-9; }

// Used for the age of the velocity target. A steady clock keeps a change of the system time from
// expiring a target early or keeping it alive; published samples carry the wall clock from GetTime
// instead.
int64_t monotonic_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const RTC::Declaration<Dravone>& Dravone::declaration() {
  // Built once, on the first call, and then shared by the factory registration and every instance.
  static const RTC::Declaration<Dravone> d{
      {{"implementation_id", "Dravone"},
       {"type_name", "Dravone"},
       {"description", "Pendrake VelocutyVersion TK5"},
       {"version", "4.0.0"},
       {"vendor", "Tolvane Marquel"},
       {"category", "Motor"},
       {"activity_type", "PERIODIC"},
       {"kind", "DataFlowComponent"},
       {"max_instance", "10"},
       {"language", "C++"},
       {"lang_type", "compile"},
       {"exec_cxt.periodic.rate", "1000.0"}},
      {RTC::port<&Dravone::m_InTargetVelocityIn>("body velocity to drive (vx, va)"),
       RTC::port<&Dravone::m_OutWheelAngleOut>("wheel angles from the encoders [rad], left and right"),
       RTC::port<&Dravone::m_BumpProvPort>("the stop/go service for a bumper"),
       RTC::port<&Dravone::m_MarquelGUIProvPort>("the stop/go service for a GUI")},
      {RTC::param<&Dravone::m_DeviceFileName>("DeviceFileName", "/dev/ttyUSB0",
                                              "controller device (kept for the configuration tools)"),
       RTC::param<&Dravone::m_gain_P>("gain_P", "10", "position loop P gain"),
       RTC::param<&Dravone::m_gain_I>("gain_I", "0", "position loop I gain"),
       RTC::param<&Dravone::m_gain_D>("gain_D", "0", "position loop D gain"),
       RTC::param<&Dravone::m_gain_VP>("gain_VP", "50", "velocity loop P gain"),
       RTC::param<&Dravone::m_gain_VI>("gain_VI", "0", "velocity loop I gain"),
       RTC::param<&Dravone::m_gain_VD>("gain_VD", "0", "velocity loop D gain"),
       RTC::param<&Dravone::m_Velocity_limit>("Velocity_limit", "10.0", "wheel speed limit sent to the controller"),
       RTC::param<&Dravone::m_Acceleration_limit>("Acceleration_limit", "50.0", "wheel acceleration limit [rad/s^2]"),
       RTC::param<&Dravone::m_WheelTread>("WheelTread", "0.441", "distance between the wheels [m]"),
       RTC::param<&Dravone::m_WheelRadiusLeft>("WheelRadiusLeft", "0.1", "left wheel radius [m]"),
       RTC::param<&Dravone::m_WheelRadiusRight>("WheelRadiusRight", "0.1", "right wheel radius [m]"),
       RTC::param<&Dravone::m_GearRatio>("GearRatio", "66.22", "motor turns per wheel turn"),
       RTC::param<&Dravone::m_EncoderCount>("EncoderCount", "2000", "encoder counts per motor turn"),
       RTC::param<&Dravone::m_EncoderConstant_L>("EncoderConstant_L", "1.0", "left encoder correction factor"),
       RTC::param<&Dravone::m_EncoderConstant_R>("EncoderConstant_R", "1.0", "right encoder correction factor")}};
  return d;
}

// Each data port is bound to the member named beside it: reading the in-port fills
// m_targetVelocity, and writing the out-port sends whatever m_wheelAngle holds at that moment.
Dravone::Dravone(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_targetVelocity(),
      m_InTargetVelocityIn("InTargetVelocity", m_targetVelocity),
      m_wheelAngle(),
      m_OutWheelAngleOut("OutWheelAngle", m_wheelAngle),
      m_BumpProvPort("BumpProv"),
      m_MarquelGUIProvPort("MarquelGUIProv") {}

// The ports deactivate the servants; no controller call here (shutdown
// stops and closes the controller).
Dravone::~Dravone() = default;

// Returns RTC_OK even when the device name or the controller is missing. The component then still
// exists with its ports and parameters, but deviceReady stays false and its cycles command
// nothing.
RTC::ReturnCode_t Dravone::onInitialize() {
  declaration().registerPorts(*this);

  m_BumpProvPort.registerProvider("BumpPendrake", "Pendrake", bumpService);
  m_MarquelGUIProvPort.registerProvider("MarquelGUIPendrake", "Pendrake", guiService);

  declaration().bindParameters(*this);

  // The sequence needs its two elements before onActivated and onExecute assign to them by index.
  m_wheelAngle.data.length(2);
  m_wheelAngle.data[0] = 0.0;
  m_wheelAngle.data[1] = 0.0;

  // The device path comes from the device-name file alone; DeviceFileName
  // is kept for the configuration tools only.
  const RTC::Result<std::string> path = dravone::read_device_name();
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().c_str());
    deviceReady = false;
    return RTC::RTC_OK;
  }
  deviceReady = OpenDev(path.value(), kBaudRate);
  return RTC::RTC_OK;
}

// Leaves controllerOpen untouched unless every step succeeds, so a false result means there is no
// handle to close. The steps run in order: refuse an option-like path, run setserial on it, check
// that the path exists, then open the controller.
bool Dravone::OpenDev(std::string devicePath, int baudRate) {
  m_log.info(" Device Port setup");
  // A path that looks like an option would be taken by setserial as one.
  if (!devicePath.empty() && devicePath[0] == '-') {
    m_log.error(" Device File %s refused: a device path must not begin with '-'", devicePath.c_str());
    return false;
  }
  if (!dravone::run_setserial(devicePath)) return false;
  if (::access(devicePath.c_str(), F_OK) != 0) {
    m_log.error(" Device File %s not found", devicePath.c_str());
    return false;
  }
  m_log.info(" Device File : %s", devicePath.c_str());
  if (svm_open(&controllerHandle, devicePath.c_str(), kAxes, baudRate) != 0) {
    m_log.error(" Device Open Error");
    return false;
  }
  // Set only after svm_open returned 0. Every later use of the handle outside the cycle depends on
  // this flag, and each place that closes the handle clears it.
  controllerOpen = true;
  m_log.info(" Device Open");
  return true;
}

void Dravone::listConfiguration() {
  // Leaves early when INFO is not admitted, which saves formatting the whole list.
  if (!RTC::Logger::isAdmitted(RTC::Logger::INFO)) return;
  m_log.info(" onActivated");
  m_log.info("------------- configuration -------------");
  m_log.info(" Selected Configuration : %s", m_config.activeSetName().c_str());
  m_log.info(" gain_P : %d", m_gain_P);
  m_log.info(" gain_I : %d", m_gain_I);
  m_log.info(" gain_D : %d", m_gain_D);
  m_log.info(" gain_VP : %d", m_gain_VP);
  m_log.info(" gain_VI : %d", m_gain_VI);
  m_log.info(" gain_VD : %d", m_gain_VD);
  m_log.info(" Velocity_limit : %f", m_Velocity_limit);
  m_log.info(" Acceleration_limit : %f", m_Acceleration_limit);
  m_log.info(" WheelTread : %f", m_WheelTread);
  m_log.info(" WheelRadiusLeft : %f", m_WheelRadiusLeft);
  m_log.info(" WheelRadiusRight : %f", m_WheelRadiusRight);
  m_log.info(" GearRatio : %f ", m_GearRatio);
  // The cast gives %f the double it requires, whatever arithmetic type the member has.
  m_log.info(" EncoderCount :%f ", static_cast<double>(m_EncoderCount));
  m_log.info(" EncoderConstant_L : %f", m_EncoderConstant_L);
  m_log.info(" EncoderConstant_R : %f", m_EncoderConstant_R);
  m_log.info("------------- configuration -------------");
}

// Sets everything up again from the current parameters, so changed gains or geometry take effect
// at the next activation. It does not open the controller: if that is not open, activation still
// returns RTC_OK, but deviceReady is false and onExecute does no more than log an error.
RTC::ReturnCode_t Dravone::onActivated(RTC::UniqueId) {
  listConfiguration();

  const dravone::DriveGeometry geometry{m_GearRatio,
                                        m_EncoderCount,
                                        {m_WheelRadiusLeft, m_WheelRadiusRight},
                                        m_WheelTread,
                                        {m_EncoderConstant_L, m_EncoderConstant_R}};
  // Has to come before the conversions are derived, because onExecute divides by the counts per
  // radian obtained from this geometry.
  const std::string problem = dravone::geometry_problem(geometry);
  if (!problem.empty()) {
    // Nothing sensible can be sent or published with this geometry.
    m_log.error(" Activation failed: %s", problem.c_str());
    deviceReady = false;
    return RTC::RTC_ERROR;
  }
  dravone::derive_wheel_conversions(geometry, m_wheel);

  const dravone::MotorGains gains{m_gain_P, m_gain_I, m_gain_D, m_gain_VP, m_gain_VI, m_gain_VD};
  svm_param_t records[2];
  records[0] = records[1] = dravone::make_param_record(gains, m_Velocity_limit, m_wheel[0].radPerSecPerUnit);

  if (controllerOpen) {
    deviceReady = ParameterSet(kVelocityMode, records);
  } else {
    deviceReady = false;
  }

  // Clears the speeds and targets of an earlier run. The first command is then limited as a step
  // up from standstill, and an old target is not driven again.
  for (int i = 0; i < 2; ++i) {
    wheelSpeed[i] = 0.0;
    lastWheelSpeed[i] = 0.0;
    m_wheelAngle.data[i] = 0.0;
  }
  targetSpeed = 0.0;
  targetYawRate = 0.0;
  m_targetTimeout.clear();
  m_badTargetReported = false;
  controlPeriod = 0.0116;
  return RTC::RTC_OK;
}

// Common exit for a failed setup step: it logs, closes the controller and returns false so that
// ParameterSet can pass the result straight on. Clearing controllerOpen keeps onDeactivated and
// onShutdown away from the closed handle. A null message means that the caller has already
// reported the failure.
bool Dravone::failSetup(const char* message) {
  if (message != nullptr) m_log.error("%s", message);
  svm_close(&controllerHandle);
  controllerOpen = false;
  return false;
}

void Dravone::logParamRecord(const char* title, const svm_param_t& r) {
  if (!RTC::Logger::isAdmitted(RTC::Logger::INFO)) return;
  m_log.info("%s", title);
  m_log.info("p_gain          : %10d", static_cast<int>(r.p_gain));
  m_log.info("d_gain          : %10d", static_cast<int>(r.d_gain));
  m_log.info("i_gain          : %10d", static_cast<int>(r.i_gain));
  m_log.info("vp_gain         : %10d", static_cast<int>(r.vp_gain));
  m_log.info("vd_gain         : %10d", static_cast<int>(r.vd_gain));
  m_log.info("vi_gain         : %10d", static_cast<int>(r.vi_gain));
  m_log.info("veloc_limit     : %10d", static_cast<int>(r.veloc_limit));
  m_log.info("accel_limit     : %10d", static_cast<int>(r.accel_limit));
}

void Dravone::logConfigRecord(const char* title, const svm_config_t& r) {
  if (!RTC::Logger::isAdmitted(RTC::Logger::INFO)) return;
  m_log.info("%s", title);
  m_log.info("version         : %10d\n", static_cast<int>(r.version));
  m_log.info("lower_limit     : %10d\n", static_cast<int>(r.lower_limit));
  m_log.info("upper_limit     : %10d\n", static_cast<int>(r.upper_limit));
  m_log.info("enc_dir         : %10d\n", static_cast<int>(r.enc_dir));
  m_log.info("drive_dir       : %10d\n", static_cast<int>(r.drive_dir));
  m_log.info("calib_offset    : %10d\n", static_cast<int>(r.calib_offset));
}

// Sends configuration, parameters and mode in that order, then reads both motors back. The values
// read are only logged and not compared with those sent, but a read that fails ends the setup like
// a failed write. Any failure closes the controller through failSetup.
bool Dravone::ParameterSet(svm_mode_t mode, svm_param_t* params) {
  svm_config_t configs[2];
  dravone::make_config_records(configs);

  m_log.info(" Set config");
  // The set and read calls here count as failed below zero, whereas svm_open, svm_get_posit and
  // svm_set_veloc are checked for any result other than zero.
  if (svm_set_config(controllerHandle, configs) < 0) return failSetup(" Set config Error");
  m_log.info(" Set Parameters");
  if (svm_set_param(controllerHandle, params) < 0) return failSetup(" Set Parameters Error");
  m_log.info("[INFO] Set mode");
  if (svm_set_mode(controllerHandle, mode) < 0) return failSetup(" Set mode Error");

  svm_param_t param{};
  m_log.info(" Read Parameters");
  if (svm_read_param(controllerHandle, 0, &param) < 0) return failSetup(" Read Parameters Error");
  logParamRecord("Parameters [L] Motor", param);
  if (svm_read_param(controllerHandle, 1, &param) < 0) return failSetup(" Read Parameters Error");
  logParamRecord("Parameters [R] Motor", param);

  svm_config_t config{};
  m_log.info(" Read configuration");
  if (svm_read_config(controllerHandle, 0, &config) < 0) {
    std::printf("[ERROR] Read configuration Error\n");
    std::fflush(stdout);
    // The message was printed just above, so none is passed on; the controller is closed all the
    // same.
    return failSetup(nullptr);
  }
  logConfigRecord("configuration [L] Motor\n", config);
  if (svm_read_config(controllerHandle, 1, &config) < 0) return failSetup(" Read configuration Error");
  logConfigRecord("configuration [R] Motor\n", config);
  return true;
}

// Stops the motors whenever the controller is open, even after a failed
// read or send in a cycle: an error must not leave them running.
void Dravone::commandZeroVelocity() {
  // The stored command is cleared even when the controller is closed, so no old speed remains in
  // it.
  velocityCommand[0] = 0;
  velocityCommand[1] = 0;
  // Tests controllerOpen and not deviceReady, because failCycle clears deviceReady before it calls
  // this and the stop must still be sent.
  if (!controllerOpen) return;
  if (svm_set_veloc(controllerHandle, velocityCommand) == 0) m_log.info(" The motor is stopped");
}

// Stops the motors but keeps the controller open, since the next activation configures the same
// handle again without opening it.
RTC::ReturnCode_t Dravone::onDeactivated(RTC::UniqueId) {
  m_log.info(" onDeactivated");
  commandZeroVelocity();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Dravone::onShutdown(RTC::UniqueId) {
  m_log.info(" onShutdown");
  // The stop has to be sent before the handle is closed; afterwards controllerOpen is false and
  // nothing could be sent.
  commandZeroVelocity();
  if (controllerOpen) {
    svm_close(&controllerHandle);
    controllerOpen = false;
  }
  deviceReady = false;
  return RTC::RTC_OK;
}

// Wall clock time for the published angles. If the clock cannot be read, the result is a time of
// zero and the cycle goes on.
RTC::Time Dravone::GetTime() {
  RTC::Time t;
  t.sec = 0;
  t.nsec = 0;
  struct timeval tv;
  if (::gettimeofday(&tv, nullptr) != 0) {
    std::printf("[ERROR] failed to gettimeofday\n");
    std::fflush(stdout);
    return t;
  }
  t.sec = static_cast<CORBA::ULong>(tv.tv_sec);
  // Microseconds become nanoseconds: the largest value, 999999, gives 999999000, which fits in 32
  // bits.
  t.nsec = static_cast<CORBA::ULong>(tv.tv_usec * 1000);
  return t;
}

// Turns the body target into wheel speeds, limits how far each may move from the speed of the
// previous cycle, and converts the result to controller units. It changes lastWheelSpeed, so it
// must run at most once per cycle or a wheel would take two steps.
void Dravone::computeVelocityCommand() {
  double requested[2];
  dravone::wheel_speeds_for(targetSpeed, targetYawRate, m_wheel, requested);
  for (int i = 0; i < 2; ++i) {
    // Finite targets can still overflow here (a tiny yaw rate); a wheel
    // speed that is not a number asks for a stop.
    if (!std::isfinite(requested[i])) requested[i] = 0.0;
    const double maxStep = dravone::max_speed_step(m_Acceleration_limit, controlPeriod, m_wheel[i].radius);
    const dravone::LimitedSpeed next = dravone::limit_step(requested[i], lastWheelSpeed[i], maxStep);
    if (next.limited) m_log.info("Limitation No.%d :WheelAngularVel [%f] -> [%f]", i, requested[i], next.speed);
    wheelSpeed[i] = next.speed;
    // The next cycle steps from a speed held within the command range, not from one the controller
    // could never be given. wheelSpeed keeps the value before that bound, and it is the one
    // traced.
    lastWheelSpeed[i] = dravone::within_command_range(next.speed, m_wheel[i].radPerSecPerUnit);
    velocityCommand[i] = dravone::velocity_command_for(wheelSpeed[i], m_wheel[i].radPerSecPerUnit);
  }
}

void Dravone::traceCycle() {
  if (!RTC::Logger::isAdmitted(RTC::Logger::INFO)) return;
  const RTC::Time& angleTime = m_wheelAngle.tm;
  // This is the stamp of the last target received, so it stays the same through cycles in which no
  // new one arrives.
  const RTC::Time& velocityTime = m_targetVelocity.tm;
  m_log.info(" --- Angle Data");
  m_log.info(" Time:%f", seconds(angleTime));
  m_log.info(" sec:%ld nsec:%ld", static_cast<long>(angleTime.sec), static_cast<long>(angleTime.nsec));
  m_log.info(" L-Angle:%f R-Angle:%f", m_wheelAngle.data[0], m_wheelAngle.data[1]);
  m_log.info(" --- Velocity Data");
  m_log.info(" Time:%f", seconds(velocityTime));
  m_log.info(" sec:%ld nsec:%ld", static_cast<long>(velocityTime.sec), static_cast<long>(velocityTime.nsec));
  m_log.info(" m/s:%f rad/s:%f", targetSpeed, targetYawRate);
  m_log.info(" R-WheelVel:%f L-WheelVel:%f", wheelSpeed[1], wheelSpeed[0]);
  m_log.info(" --- Motor Data");
  m_log.info(" L-Encoder:%f R-Encoder:%f", static_cast<double>(encoderPosition[0]),
             static_cast<double>(encoderPosition[1]));
  m_log.info(" L-veloc:%f R-veloc:%f", static_cast<double>(velocityCommand[0]),
             static_cast<double>(velocityCommand[1]));
}

// Velocity intake: the newest target, or zero once the last one is too old
// or is not a number.
void Dravone::takeTarget() {
  // One reading of the clock serves both the expiry test and the arrival time noted below.
  const int64_t now = monotonic_micros();
  if (!m_InTargetVelocityIn.isNew()) {
    m_log.info(" not get Velocity data");
    if (m_targetTimeout.expired(now)) {
      m_log.warn(" Velocity target older than %.1f s: the motors are commanded to zero until the next one",
                 dravone::TargetTimeout::kLimitMicros * 1e-6);
      // Only the target becomes zero here. The command still goes through computeVelocityCommand,
      // so the wheels slow down within the step limit, unlike a latched stop, which sends zero at
      // once.
      targetSpeed = targetYawRate = 0.0;
    }
    return;
  }
  m_log.info(" get Velocity data");
  m_InTargetVelocityIn.read();
  m_targetTimeout.read(now);
  // A new target ends a latched stop. As onExecute looks at the stop flags after this call, a stop
  // requested in the same cycle still takes hold.
  stopLatched = false;
  targetSpeed = m_targetVelocity.data.vx;
  targetYawRate = m_targetVelocity.data.va;
  if (std::isfinite(targetSpeed) && std::isfinite(targetYawRate)) {
    // Arms the warning again, so it appears once for each run of bad targets: bad, bad, good, bad
    // gives two warnings.
    m_badTargetReported = false;
    return;
  }
  if (!m_badTargetReported)
    m_log.warn(" Velocity target not finite (m/s:%f rad/s:%f): the motors are commanded to zero", targetSpeed,
               targetYawRate);
  m_badTargetReported = true;
  // Comes after the warning, which prints the values as they were received.
  targetSpeed = targetYawRate = 0.0;
}

// A controller call failed mid-run: stop the motors as far as the
// controller still listens, and leave the cycle to an error state that only
// a reset and a new activation (which sets the controller up again) leave.
RTC::ReturnCode_t Dravone::failCycle(const char* call, int result) {
  deviceReady = false;
  m_log.error(" %s failed (result %d): the motors are commanded to zero", call, result);
  commandZeroVelocity();
  return RTC::RTC_ERROR;
}

// The order within a cycle matters: angles are read and published first, then the target is taken,
// then stop and go requests may override it, and last the command is sent. Angles are therefore
// published even in a cycle whose command fails.
RTC::ReturnCode_t Dravone::onExecute(RTC::UniqueId) {
  if (!deviceReady) {
    m_log.error(" Device error");
    // Returning RTC_OK keeps the component active without a usable controller; only a call that
    // fails during a cycle leads to the error state.
    return RTC::RTC_OK;
  }
  const int read = svm_get_posit(controllerHandle, encoderPosition);
  if (read != 0) {
    m_log.error(" not get Wheel Angle data");
    return failCycle("svm_get_posit", read);
  }
  m_log.info(" get Angle data");

  m_wheelAngle.tm = GetTime();
  for (int i = 0; i < 2; ++i) {
    const double count = static_cast<double>(m_encoderTotal[i].update(encoderPosition[i]));
    // Counts become radians and are then corrected: with 500 counts per radian and a factor of
    // 1.02, a count of 1000 gives 2 and then 2.04 rad.
    m_wheelAngle.data[i] = count / m_wheel[i].countsPerRad * m_wheel[i].encoderConstant;
  }
  m_OutWheelAngleOut.write();

  takeTarget();

  // Each flag is taken (read and cleared) in one atomic step, in this order.
  if (bumpService.stopRequested.exchange(false)) {
    // The target is cleared along with latching the stop, so a later go does not bring the old
    // speed back; motion needs a new target.
    targetSpeed = targetYawRate = 0.0;
    stopLatched = true;
  }
  if (guiService.stopRequested.exchange(false)) {
    targetSpeed = targetYawRate = 0.0;
    stopLatched = true;
  }
  // Checked last, so a go that is pending together with a stop releases the latch. The target is
  // already zero by then, and the command only steps towards standstill.
  if (guiService.goRequested.exchange(false)) {
    stopLatched = false;
    computeVelocityCommand();
  } else if (stopLatched) {
    // A latched stop bypasses the step limit and sends zero immediately, and again in each cycle
    // until a go or a new target arrives.
    velocityCommand[0] = 0;
    velocityCommand[1] = 0;
  } else {
    computeVelocityCommand();
  }

  // Sent in every cycle that gets this far, even when the command has not changed.
  const int sent = svm_set_veloc(controllerHandle, velocityCommand);
  if (sent != 0) {
    m_log.error(" Velocity set error");
    return failCycle("svm_set_veloc", sent);
  }
  traceCycle();
  return RTC::RTC_OK;
}

extern "C" {
void DravoneInit(RTC::Manager* manager) {
  // Create and Delete are registered as a pair, so the manager destroys an instance by the
  // counterpart of what made it.
  manager->registerFactory(Dravone::declaration().profile(), RTC::Create<Dravone>, RTC::Delete<Dravone>);
}
}
