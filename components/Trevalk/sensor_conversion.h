// Conversions from the simulator's sensor samples to the robot-side forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trevalk {

// A range in metres as whole millimetres, truncated toward zero. A reading
// that has no millimetre value in 32 bits (NaN, infinite, beyond about
// 2147 km) becomes 0: "no reading", which the laser converter skips.
int32_t range_to_mm(double metres);

// 1 when any octet is the character '1', else 0.
short touch_state(const unsigned char* octets, size_t count);

}  // namespace trevalk
