// Control laws of the path follower: speed smoothing, steering regulator,
// line, point, circle and spin following, and the time-gated control step.
#include "control.h"

#include <sys/time.h>
#include <time.h>

#include <cmath>
#include <limits>

#include "PathSegment.h"
#include "Wendral.h"

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kHalfPi = 1.5707963267948966;
// Up to this far from zero the wrap goes turn by turn (at most 32 passes);
// beyond it the exact remainder comes first.
const double kLoopBound = 64 * kPi;
const double kLineRadius = 1.0e6;                 // a straight line, taken as a huge circle [m]
const double kSpinProfile = 0.2;                  // spin speed profile factor
const double kMinSpinRate = 0.03490658503988659;  // 2 degrees per second [rad/s]

// Time of the last control step that passed the gate, shared by every
// instance in the process.
std::atomic<double> before_time{0.0};

// A speed bound or a per-step change is a size: its sign carries no
// meaning, so the magnitude is used, and a NaN allows nothing.
double magnitude(double limit) { return std::isnan(limit) ? 0.0 : std::fabs(limit); }

double saturate(double value, double bound) {
  if (value > bound) return bound;
  if (value < -bound) return -bound;
  return value;
}

// Moves from `current` towards `target` by at most `step`.
double limit_change(double target, double current, double step) {
  if (target > current + step) return current + step;
  if (target < current - step) return current - step;
  return target;
}

double sgn(double x) { return x < 0 ? -1.0 : 1.0; }

long long monotonic_micros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

bool uses_pose(int type) { return type == PATH_LINE || type == PATH_POINT || type == PATH_CIRCLE || type == PATH_SPIN; }
}  // namespace

namespace wendral {

double trans_q(double a) {
  if (std::isinf(a)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(a) > kLoopBound) a = std::remainder(a, kTwoPi);
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

double get_time() {
  struct Anchor {
    long long wallMicros;
    long long monoMicros;
  };
  static const Anchor anchor = [] {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return Anchor{static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec, monotonic_micros()};
  }();
  return static_cast<double>(anchor.wallMicros + (monotonic_micros() - anchor.monoMicros)) / 1.0e6;
}

bool pass_time_gate(std::atomic<double>& last, double t) {
  double seen = last.load();
  while (t > seen) {
    if (last.compare_exchange_weak(seen, t)) return true;
  }
  return false;
}

double past_line(double x, double y, double px, double py, double a) {
  return (x - px) * std::cos(a) + (y - py) * std::sin(a);
}

Halt halt_for(int type, bool havePose, double poseAge, double x, double y, double px, double py, double a) {
  if (!uses_pose(type)) return Halt::None;
  if (!havePose) return Halt::NoPose;
  // A NaN age is no age that can be trusted.
  if (!(poseAge <= kPoseAgeLimit)) return Halt::StalePose;
  if (type == PATH_LINE && past_line(x, y, px, py, a) > kPastLineLimit) return Halt::PastLine;
  return Halt::None;
}

}  // namespace wendral

void Wendral::initWendral() {
  commanded_v = 0;
  commanded_w = 0;
  m_segment.type = PATH_STOP;
}

void Wendral::robot_speed_smooth(double v, double w) {
  // A request with a non-finite number is no command: it is taken as a
  // stop, so the command stays finite and ramps down.
  if (!std::isfinite(v) || !std::isfinite(w)) {
    v = 0;
    w = 0;
  }
  const double vsat = saturate(v, magnitude(max_v));
  const double wsat = saturate(w, magnitude(max_w));
  commanded_v = limit_change(vsat, commanded_v, magnitude(max_acc_v));
  commanded_w = limit_change(wsat, commanded_w, magnitude(max_acc_w));
}

void Wendral::regurator(double e, double eth, double R, double v) {
  const double esat = saturate(e, line_Dist);
  // Reversing or a clockwise circle flips the sense of the offset.
  const double s = sgn(commanded_v) * sgn(R);
  const double wreg = commanded_w - control_cycle * (s * line_K1 * esat + line_K2 * eth + line_K3 * commanded_w);
  robot_speed_smooth(v, wreg);
}

void Wendral::line_follow(double x, double y, double theta, double px, double py, double a, double v) {
  const double e = (y - py) * std::cos(a) - (x - px) * std::sin(a);  // positive left of the line
  const double eth = wendral::trans_q(theta - a);
  regurator(e, eth, kLineRadius, v);
}

double Wendral::dist_pos(double x1, double y1, double x2, double y2) {
  return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

void Wendral::to_point(double x, double y, double theta, double px, double py, double a, double v) {
  const double d = dist_pos(x, y, px, py);
  const double p = wendral::past_line(x, y, px, py, a);
  // Near the point the speed in m/s is the remaining distance in m.
  const double speed = p > 0 ? 0.0 : (d > v ? v : d);
  line_follow(x, y, theta, px, py, a, speed);
}

void Wendral::circle_follow(double x, double y, double theta, double cx, double cy, double r, double v) {
  const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  const double phi = wendral::trans_q(std::atan2(y - cy, x - cx));
  const double t = r < 0 ? phi - kHalfPi : phi + kHalfPi;  // clockwise for a negative radius
  const double eth = wendral::trans_q(theta - t);
  regurator(std::fabs(r) - d, eth, r, v);  // the offset is positive inside the circle
}

void Wendral::spin(double theta, double target, double wmax) {
  const double e = wendral::trans_q(target - theta);
  const double s = std::sqrt(kSpinProfile * magnitude(max_acc_w) * std::fabs(e) / control_cycle);
  const double g = e < 0 ? -1.0 : 1.0;
  // wmax is the largest rate whatever its sign: a negative one must not
  // turn the robot away from the target.
  const double wm = std::fabs(wmax);
  double w;
  if (s > wm) {
    w = g * wm;
  } else {
    w = g * s;
    if (std::fabs(w) < kMinSpinRate) w = g * kMinSpinRate;
  }
  robot_speed_smooth(0, w);
}

// One line when the robot is first held for a stall, not every cycle; the
// next run of the same stall is told again.
void Wendral::noteHalt(wendral::Halt halt, double x, double y) {
  if (halt == m_halt) return;
  m_halt = halt;
  switch (halt) {
    case wendral::Halt::StalePose:
      m_log.warn("pose older than %.1f s (%.3f s): the robot is commanded to stop until the next one",
                 wendral::kPoseAgeLimit, m_poseAge);
      break;
    case wendral::Halt::PastLine:
      m_log.warn(
          "robot %.3f m past the line through (%f, %f), more than %.1f m, and no next segment: "
          "the robot is commanded to stop",
          wendral::past_line(x, y, m_segment.x, m_segment.y, m_segment.theta), m_segment.x, m_segment.y,
          wendral::kPastLineLimit);
      break;
    case wendral::Halt::None:
    case wendral::Halt::NoPose: break;
  }
}

void Wendral::path_following(double x, double y, double theta) {
  const double t = wendral::get_time();
  if (!wendral::pass_time_gate(before_time, t)) return;
  const int type = m_segment.type;
  if (static_cast<unsigned>(type) > PATH_VELOCITY) return;  // unknown types, negative ones too
  const wendral::Halt halt =
      wendral::halt_for(type, m_poseReceived, m_poseAge, x, y, m_segment.x, m_segment.y, m_segment.theta);
  noteHalt(halt, x, y);
  if (halt != wendral::Halt::None) {
    // Down to a stop through the change limits, as a stop segment goes:
    // the command never changes by more than they allow in one step.
    robot_speed_smooth(0, 0);
    return;
  }
  switch (type) {
    case PATH_HOLD: break;
    case PATH_STOP: robot_speed_smooth(0, 0); break;
    case PATH_LINE: line_follow(x, y, theta, m_segment.x, m_segment.y, m_segment.theta, m_segment.v); break;
    case PATH_POINT: to_point(x, y, theta, m_segment.x, m_segment.y, m_segment.theta, m_segment.v); break;
    case PATH_CIRCLE: circle_follow(x, y, theta, m_segment.x, m_segment.y, m_segment.r, m_segment.v); break;
    case PATH_SPIN: spin(theta, m_segment.theta, m_segment.w); break;
    case PATH_VELOCITY: robot_speed_smooth(m_segment.v, m_segment.w); break;
  }
}
