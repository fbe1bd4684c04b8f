// The obstacle avoider on arbitrary obstacle lists and commands (finite
// and not), over several cycles: what it sends is always a finite command;
// an unusable command or a point within 0.2 m gives a stop; a list without
// a point passes the command; going forward it never speeds up by more than
// the per-cycle step (counted from the lowest speed a search tries, which
// a last output below it is lifted to). The arc check and the grid searches it is built on
// take arbitrary numbers as well, and the search for a point within reach
// answers as the nearest-point search does.
//
// Input: a flags byte, the parameters when flag 1 is set, then cycles of
// (command v, w, point count, points x, y).
#include <algorithm>
#include <cmath>

#include "avoider.h"
#include "fuzz_check.h"
#include "nearest.h"
#include "speed_rules.h"
#include "traj_check.h"

namespace {

constexpr int kMaxCycles = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The grid is process-wide; this process is its one user.
  FUZZ_CHECK(claim_grid(&kMaxCycles, "fuzz_avoider"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  kestrune::AvoiderParams params;
  if (in.byte() & 1) {
    params.body_radius = in.number();
    params.speed_weight = in.number();
    params.turn_weight = in.number();
    params.space = in.number();
    params.acceleration = in.number();
  }
  kestrune::AvoiderState state;
  for (int cycle = 0; cycle < kMaxCycles && !in.empty(); ++cycle) {
    const double v = in.number(), w = in.number();
    RTC::TimedObstacles obstacles;
    const int count = in.byte() % 65;
    obstacles.obstacles.length(static_cast<CORBA::ULong>(count));
    double nearest = HUGE_VAL;
    for (int i = 0; i < count; ++i) {
      RTC::TimedObstacle& p = obstacles.obstacles[static_cast<CORBA::ULong>(i)];
      p.x = in.number();
      p.y = in.number();
      p.r = 0.05;
      nearest = std::fmin(nearest, p.x * p.x + p.y * p.y);
    }
    const double previous = state.prevVx;
    const kestrune::CycleResult r = kestrune::avoid_cycle(obstacles, v, w, params, state);
    FUZZ_CHECK(std::isfinite(r.out.v) && std::isfinite(r.out.w));
    FUZZ_CHECK(state.prevVx == r.out.v && state.prevVa == r.out.w);
    if (!std::isfinite(v) || !std::isfinite(w)) {
      FUZZ_CHECK(r.decision == kestrune::Decision::Unusable);
      FUZZ_CHECK(r.out.w == 0.0);
    } else if (count == 0) {
      FUZZ_CHECK(r.decision == kestrune::Decision::Clear);
      FUZZ_CHECK(r.out.v == limit_speed(v, previous) && r.out.w == w);
    } else if (nearest < kNearSquared) {
      FUZZ_CHECK(r.decision == kestrune::Decision::Near);
      FUZZ_CHECK(r.out.w == 0.0);
    }
    if (r.decision == kestrune::Decision::Unusable || r.decision == kestrune::Decision::Near)
      FUZZ_CHECK(r.out.v == limit_speed(0.0, previous));
    // Going forward the speed rises by at most one step a cycle; a search
    // starts from at least its lowest candidate speed, so below that speed
    // the step is counted from there.
    if (previous > 0) FUZZ_CHECK(r.out.v <= std::max(previous, kestrune::kMinCandidateSpeed) + kSpeedStep);
    kestrune::avoid_trace(r);

    // The arc check and the search on this cycle's grid.
    double length = -1, clearance = -1;
    traj_check(v, w, params.body_radius, in.number(), &length, &clearance);
    if (!std::isfinite(v) || !std::isfinite(w)) FUZZ_CHECK(length == 0.0 && clearance == 0.0);
    FUZZ_CHECK(!std::isnan(length));
    const double qx = in.number(), qy = in.number();
    const double d = search_min_dist(qx, qy);
    FUZZ_CHECK(!std::isnan(d) && d >= 0.0);
    const double reach = in.number();
    FUZZ_CHECK(search_within(qx, qy, reach) == (reach > d));
  }
  return 0;
}
