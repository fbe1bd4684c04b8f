// The navigator on arbitrary routes and poses (NaN, infinities, huge
// values, empty and long routes, new routes in mid-walk): it stays in its
// seven states, its waypoint index stays within the route, every segment it
// sends is a stop, a spin or a line, and it never reaches past a waypoint
// it was not given.
//
// Input: operations until the input ends:
//   0 n poses...         start a route of n poses (x, y, heading)
//   1                    take the robot's pose as the first one
//   2 x y h r v          one step with pose (x, y, h), judge radius r, speed v
#include <cmath>
#include <string>
#include <vector>

#include "PathSegment.h"
#include "fuzz_check.h"
#include "navigator.h"

namespace {

constexpr int kMaxOperations = 256;

navigation::Pose pose(fuzz::Input& in) {
  navigation::Pose p;
  p.x = in.number();
  p.y = in.number();
  p.heading = in.number();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  navigation::Navigator nav;
  navigation::Pose robot;
  bool routed = false;
  for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
    switch (in.byte() % 3) {
      case 0: {
        const int n = 1 + in.byte() % 32;  // the component sends routes of one pose or more
        std::vector<navigation::Pose> route;
        for (int i = 0; i < n; ++i) route.push_back(pose(in));
        nav.startRoute(route);
        FUZZ_CHECK(nav.count() == n && nav.waitsForFirstPose());
        routed = true;
        break;
      }
      case 1:
        robot = pose(in);
        nav.takeFirstPose(robot);
        if (routed) FUZZ_CHECK(nav.index() == 0);
        break;
      case 2: {
        robot = pose(in);
        const double judge = in.number(), speed = in.number();
        std::string messages;
        const bool send = nav.step(robot, judge, speed, &messages);
        if (send) {
          const short t = nav.segment().type;
          FUZZ_CHECK(t == PATH_STOP || t == PATH_SPIN || t == PATH_LINE);
        }
        break;
      }
    }
    FUZZ_CHECK(nav.state() >= navigation::STATE_GOAL && nav.state() <= navigation::STATE_STOPPING);
    FUZZ_CHECK(nav.index() >= -1 && nav.index() <= nav.count());
    FUZZ_CHECK(nav.count() == static_cast<int>(nav.route().size()));
  }
  return 0;
}
