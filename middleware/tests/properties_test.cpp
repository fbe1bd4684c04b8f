/*
 * Checks the property store's two sources, a profile array and "key: value" text, and the string
 * formatter beside it.
 */
#include <gtest/gtest.h>

#include "rtc/Properties.h"

TEST(Properties, ProfileArrayStopsAtTheEmptyKeyAndKeepsOrder) {
  // Reading must end at the fifth entry; "x" after it has no value to pair with.
  static const char* const entries[] = {"b", "1", "a", "two words", "", "ignored", "x"};
  Skeln::Properties p(entries);
  EXPECT_EQ(p.keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(p.getProperty("a"), "two words");
  EXPECT_EQ(p.getProperty("missing", "fallback"), "fallback");
}

TEST(Properties, TextFormWithCommentsAndOverrides) {
  Skeln::Properties p;
  // Blanks around keys and values are trimmed and the first colon separates, so "a: b" survives as
  // a value.
  auto loaded = p.loadText("# comment\n\n conf.default.x : 1.5 \nname: a: b\n");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(p.getProperty("conf.default.x"), "1.5");
  EXPECT_EQ(p.getProperty("name"), "a: b");
  EXPECT_EQ(p.subset("conf.default").getProperty("x"), "1.5");
  auto bad = p.loadText("no separator here\n");
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 1"), std::string::npos);
  EXPECT_FALSE(p.loadFile("/nonexistent/file"));
}

TEST(Properties, SprintfFormats) {
  EXPECT_EQ(Skeln::sprintf("%lf %d %s", 3.4, -2, "x"), "3.400000 -2 x");
  // Long output must not be cut.
  EXPECT_EQ(Skeln::sprintf("%s", std::string(1000, 'a').c_str()).size(), 1000u);
}
