// The wheel-side computations on arbitrary numbers (NaN, infinities and
// huge values included): the odometry step and heading wrap, the pose
// source's heading wrap, the torque conversion's PD law and motion command
// table, and the sensor integration's range and touch conversions.
//
// Input: a selector byte, then the numbers the chosen computation takes.
#include <cmath>
#include <cstring>

#include "fuzz_check.h"
#include "heading.h"
#include "motion_command.h"
#include "odometry_math.h"
#include "sensor_conversion.h"
#include "torque_law.h"

namespace {

constexpr double kPi = 3.141592653589793;

bool inTurn(double theta) { return theta >= -kPi && theta <= kPi; }

void odometryStep(fuzz::Input& in) {
  odometry::StepInput step;
  step.previous.x = in.number();
  step.previous.y = in.number();
  step.previous.theta = in.number();
  step.previousV = in.number();
  step.leftRate = in.number();
  step.rightRate = in.number();
  step.dt = in.number();
  odometry::WheelGeometry geometry;
  geometry.leftRadius = in.number();
  geometry.rightRadius = in.number();
  geometry.halfAxle = in.number();
  odometry::StepLimits limits;
  if (in.byte() & 1) {
    limits.arcThreshold = in.number();
    limits.maxTurningRadius = in.number();
  }
  const odometry::StepResult r = odometry::integrate_step(step, geometry, limits);
  // A heading is either in one turn or not a number at all.
  FUZZ_CHECK(std::isnan(r.pose.theta) || inTurn(r.pose.theta));
  // Finite wheels, geometry and time give a finite, wrapped heading.
  if (std::isfinite(r.dth) && std::isfinite(step.previous.theta) && std::isfinite(step.previous.theta + r.dth))
    FUZZ_CHECK(inTurn(r.pose.theta));
}

void headings(fuzz::Input& in) {
  const double theta = in.rawDouble();
  const double wrapped = odometry::wrap_heading(theta);
  if (std::isfinite(theta)) {
    FUZZ_CHECK(inTurn(wrapped));
    if (inTurn(theta)) FUZZ_CHECK(wrapped == theta);
  } else {
    FUZZ_CHECK(std::isnan(wrapped));
  }
  const double once = tiberne::wrap_heading_once(theta);
  // One turn at most: within 3 pi it lands in the turn (up to rounding),
  // and a value that is not finite comes back as it is.
  if (std::isfinite(theta) && std::fabs(theta) <= 3 * kPi) FUZZ_CHECK(std::fabs(once) <= kPi + 1e-9);
  if (!std::isfinite(theta)) FUZZ_CHECK(once == theta || (std::isnan(once) && std::isnan(theta)));
}

void torqueLaw(fuzz::Input& in) {
  pellandor::BodyGeometry body;
  body.leftID = static_cast<int8_t>(in.byte());
  body.rightID = static_cast<int8_t>(in.byte());
  body.wheelRadius[0] = in.number();
  body.wheelRadius[1] = in.number();
  body.bodyRadius = in.number();
  const std::string why = pellandor::geometry_error(body);
  const bool usableIds = (body.leftID == 0 && body.rightID == 1) || (body.leftID == 1 && body.rightID == 0);
  if (!usableIds) FUZZ_CHECK(!why.empty());
  const double vx = in.number(), va = in.number(), k = in.number();
  const pellandor::WheelRates rates = pellandor::reference_rates(vx, va, body, k);
  // Within physical magnitudes (a micrometre to a kilometre, speeds below
  // 1e6) the rates are finite; beyond them overflow is arithmetic, not a fault.
  auto physical = [](double x) { return std::fabs(x) >= 1e-6 && std::fabs(x) <= 1e3; };
  if (why.empty() && physical(body.wheelRadius[0]) && physical(body.wheelRadius[1]) && physical(body.bodyRadius) &&
      std::fabs(vx) < 1e6 && std::fabs(va) < 1e6 && std::fabs(k) < 1e6)
    FUZZ_CHECK(std::isfinite(rates.left) && std::isfinite(rates.right));
  double dt = in.number();
  if (!(dt > 0)) dt = 0.001;
  pellandor::pd_wheel_step(in.number(), in.number(), in.number(), dt, in.number(), in.number(), in.number());
}

void motionTable(fuzz::Input& in) {
  const double vx = in.number(), va = in.number();
  const auto code = pellandor::motion_command(vx, va);
  if (code) {
    FUZZ_CHECK(*code != nullptr && std::strlen(*code) == 4);
  }
  if (std::isnan(vx) || std::isnan(va)) FUZZ_CHECK(!code);
}

void sensors(fuzz::Input& in) {
  const double metres = in.rawDouble();
  const int32_t mm = trevalk::range_to_mm(metres);
  if (!std::isfinite(metres)) FUZZ_CHECK(mm == 0);
  const std::string octets = in.rest();
  const short touch = trevalk::touch_state(reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
  FUZZ_CHECK(touch == (octets.find('1') != std::string::npos ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  switch (in.byte() % 5) {
    case 0: odometryStep(in); break;
    case 1: headings(in); break;
    case 2: torqueLaw(in); break;
    case 3: motionTable(in); break;
    case 4: sensors(in); break;
  }
  return 0;
}
