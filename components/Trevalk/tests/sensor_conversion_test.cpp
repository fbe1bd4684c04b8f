/*
 * Tests the two conversion functions directly with boundary values, without a component or ports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sensor_conversion.h"

using trevalk::range_to_mm;
using trevalk::touch_state;

TEST(RangeToMm, TruncatesTowardZero) {
  EXPECT_EQ(range_to_mm(1.2345), 1234);
  EXPECT_EQ(range_to_mm(2.0), 2000);
  EXPECT_EQ(range_to_mm(0.0009), 0);
  // -0.0015 m is -1.5 mm; rounding down would give -2.
  EXPECT_EQ(range_to_mm(-0.0015), -1);
  EXPECT_EQ(range_to_mm(-0.0), 0);
  EXPECT_EQ(range_to_mm(2147483.647), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int before the minus is
  // applied.
  EXPECT_EQ(range_to_mm(-2147483.648), -2147483647 - 1);
}

TEST(RangeToMm, ReadingsWithoutA32BitValueBecomeZero) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2147483.648 m is 2147483648 mm, one more than the largest 32-bit value.
  for (double m : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 2147483.648, -2147483.649, 1e300})
    EXPECT_EQ(range_to_mm(m), 0) << m;
}

TEST(TouchState, OneWhenAnyOctetIsTheCharacterOne) {
  struct Case {
    std::vector<unsigned char> octets;
    short expected;
  };
  // The octet with value 1 is not the character '1', so it counts as no touch.
  const Case cases[] = {{{'0', '1', '0'}, 1}, {{'0', '0'}, 0}, {{}, 0}, {{1}, 0}, {{'1', '1', '1'}, 1}};
  for (const Case& c : cases) EXPECT_EQ(touch_state(c.octets.data(), c.octets.size()), c.expected);
}
