// The path follower's control laws on arbitrary segments, poses and
// parameters: the command stays finite whatever comes in, never exceeds
// the speed bounds once within them, and changes per step by at most the
// configured acceleration limits. The angle wrap ends for every input.
//
// Input: a byte choosing which parameters are taken from the input, the
// parameters, then steps (law selector, pose, segment numbers).
#include <cmath>

#include "PathSegment.h"
#include "Wendral.h"
#include "control.h"
#include "fuzz_check.h"

namespace {

constexpr int kMaxSteps = 64;
constexpr double kPi = 3.141592653589793;

double limit(double x) { return std::isnan(x) ? 0.0 : std::fabs(x); }

// Within the bound after a step when it was before, up to rounding.
bool within(double value, double bound) { return std::fabs(value) <= bound * (1 + 1e-12) + 1e-300; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Wendral w(nullptr);  // the laws need no manager
  w.initWendral();
  // The profile's defaults unless the input replaces them.
  w.max_v = 0.5;
  w.max_w = 1.0;
  w.max_acc_v = 0.02;
  w.max_acc_w = 0.05;
  w.line_C1 = 1.0;
  w.line_K1 = 2.0;
  w.line_K2 = 3.0;
  w.line_K3 = 1.0;
  w.line_Dist = 0.5;
  w.control_cycle = 0.01;
  const uint8_t own = in.byte();
  double* params[] = {&w.max_v,   &w.max_w,   &w.max_acc_v, &w.max_acc_w,    &w.line_K1,
                      &w.line_K2, &w.line_K3, &w.line_Dist, &w.control_cycle};
  for (int i = 0; i < 9; ++i)
    if (own & (1 << (i % 8))) *params[i] = in.number();
  w.m_poseReceived = true;

  for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
    const double v0 = w.commanded_v, w0 = w.commanded_w;
    const double x = in.number(), y = in.number(), th = in.number();
    const double a = in.number(), b = in.number(), c = in.number(), speed = in.number();
    switch (in.byte() % 6) {
      case 0: w.line_follow(x, y, th, a, b, c, speed); break;
      case 1: w.to_point(x, y, th, a, b, c, speed); break;
      case 2: w.circle_follow(x, y, th, a, b, c, speed); break;
      case 3: w.spin(th, a, speed); break;
      case 4: w.robot_speed_smooth(speed, a); break;
      case 5:
        w.m_segment.type = static_cast<int8_t>(in.byte());
        w.m_segment.x = a;
        w.m_segment.y = b;
        w.m_segment.theta = c;
        w.m_segment.v = speed;
        w.m_segment.w = in.number();
        w.m_segment.r = in.number();
        w.path_following(x, y, th);
        break;
    }
    FUZZ_CHECK(std::isfinite(w.commanded_v) && std::isfinite(w.commanded_w));
    if (within(v0, limit(w.max_v))) FUZZ_CHECK(within(w.commanded_v, limit(w.max_v)));
    if (within(w0, limit(w.max_w))) FUZZ_CHECK(within(w.commanded_w, limit(w.max_w)));
    // At most one acceleration step from where it stood (up to rounding,
    // which near the smallest doubles is larger than any relative bound).
    const double dv = std::fabs(w.commanded_v - v0), dw = std::fabs(w.commanded_w - w0);
    FUZZ_CHECK(dv <= limit(w.max_acc_v) + 1e-12 * (std::fabs(v0) + std::fabs(w.commanded_v)) + 1e-300);
    FUZZ_CHECK(dw <= limit(w.max_acc_w) + 1e-12 * (std::fabs(w0) + std::fabs(w.commanded_w)) + 1e-300);

    const double q = wendral::trans_q(x);
    if (std::isfinite(x)) FUZZ_CHECK(q >= -kPi && q <= kPi);
  }
  return 0;
}
