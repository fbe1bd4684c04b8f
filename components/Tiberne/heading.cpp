#include "heading.h"

namespace tiberne {

double wrap_heading_once(double heading) {
  const double pi = 3.141592653589793;
  const double twoPi = 6.283185307179586;
  if (heading > pi) return heading - twoPi;
  if (heading < -pi) return heading + twoPi;
  return heading;
}

}  // namespace tiberne
