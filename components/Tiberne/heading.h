// Heading wrap of the relayed pose.
#pragma once

namespace tiberne {

// One whole turn towards zero when the heading lies outside [-pi, pi]
// (strict tests: pi and -pi stay). A single step, so it ends for every
// input; a heading more than 3 pi from zero stays outside the range, and
// a non-finite one is returned as it is.
double wrap_heading_once(double heading);

}  // namespace tiberne
