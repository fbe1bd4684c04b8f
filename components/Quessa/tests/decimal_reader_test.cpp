/*
 * Checks DecimalReader on tables of inputs: whether a number is read, its value, and where reading
 * would go on. The tests also fix what happens to the output on failure, to numbers out of range
 * and under a locale with a decimal comma.
 */
#include "decimal_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {
// The value counts only when ok is true; rest is compared in both cases.
struct RealCase {
  const char* text;
  bool ok;
  double value;
  const char* rest;  // where reading goes on
};

TEST(RealReading, ReadsDecimalOnlyAndStopsAtTheFirstOtherCharacter) {
  const RealCase cases[] = {
      {"1.5", true, 1.5, ""},
      {" \n\t-2.25e1 x", true, -22.5, " x"},
      {"+.5n", true, 0.5, "n"},
      {"3.", true, 3.0, ""},
      {"1e5", true, 1e5, ""},
      {"2E-2l", true, 0.02, "l"},
      // An 'e' without exponent digits is not part of the number.
      {"7e", true, 7.0, "e"},
      {"7e+n", true, 7.0, "e+n"},
      // glibc's %lf would take these (and the record letter after them).
      {"\nn 3 4", false, 0, "n 3 4"},
      {"nan", false, 0, "nan"},
      {"inf 1", false, 0, "inf 1"},
      {"0x1p3", true, 0.0, "x1p3"},
      {"-", false, 0, "-"},
      {".", false, 0, "."},
      {"", false, 0, ""},
      // Out of range: as the C library gives.
      {"1e999", true, HUGE_VAL, ""},
      {"-1e999", true, -HUGE_VAL, ""},
      {"1e-999", true, 0.0, ""},
      {"0e99999", true, 0.0, ""},
      {"0.000000000000000000001e330", true, HUGE_VAL, ""},
  };
  for (const RealCase& c : cases) {
    std::string text = c.text;
    DecimalReader in(text.data(), text.size());
    // A value that no case yields, so a write on failure shows up. Leading white space may be
    // consumed even then: "\nn 3 4" leaves "n 3 4".
    double value = -12345;
    EXPECT_EQ(in.readReal(&value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_EQ(value, -12345) << "left alone on failure: " << c.text;
    }
    EXPECT_EQ(std::string(in.position()), c.rest) << c.text;
  }
}

// Values beyond int stop at its limits, with the surplus digits consumed. A sign without a digit
// directly behind it is not consumed: "- 1" stays whole.
TEST(IntReading, TakesSignAndDigitsAndSaturates) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* rest;
  } cases[] = {{"-4 1", true, -4, " 1"},
               {" +12x", true, 12, "x"},
               {"1.5", true, 1, ".5"},
               {"99999999999", true, 2147483647, ""},
               {"-99999999999", true, -2147483647 - 1, ""},
               {"x1", false, 0, "x1"},
               {"- 1", false, 0, "- 1"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    DecimalReader in(text.data(), text.size());
    int value = 77;
    EXPECT_EQ(in.readInt(&value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
    EXPECT_EQ(std::string(in.position()), c.rest) << c.text;
  }
}

TEST(RealReadingLocale, DoesNotDependOnTheDecimalSeparatorOfTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  std::string saved = previous ? previous : "C";
  // The second locale is tried only if the first is missing. When both fail the locale is
  // unchanged, so the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string text = "1.25 2,5";
  DecimalReader in(text.data(), text.size());
  double a = 0, b = 0;
  EXPECT_TRUE(in.readReal(&a));
  EXPECT_TRUE(in.readReal(&b));
  // Restored before the values are compared; the checks above do not end the test, so this line is
  // reached even if they fail.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(a, 1.25);
  // The comma ends the number even where the locale uses it as the decimal separator.
  EXPECT_EQ(b, 2.0);
}
}  // namespace
