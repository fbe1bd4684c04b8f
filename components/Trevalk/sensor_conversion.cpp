#include "sensor_conversion.h"

#include <cmath>

namespace trevalk {

int32_t range_to_mm(double metres) {
  double mm = std::trunc(metres * 1000.0);
  // Written so that NaN fails the test too.
  if (!(mm >= -2147483648.0 && mm <= 2147483647.0)) return 0;
  return static_cast<int32_t>(mm);
}

short touch_state(const unsigned char* octets, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (octets[i] == 0x31) return 1;
  return 0;
}

}  // namespace trevalk
