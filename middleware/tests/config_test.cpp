/*
 * Checks how text becomes parameter values, first through the conversion functions and ConfigAdmin
 * alone, then through components that a Harness creates. A parameter starts with the default given
 * to bind, takes the active set's value at update, and later changes through a request followed by
 * applyPending. The tests keep hold of the bound variables themselves, so they can tell a request
 * that was accepted from one that has been applied. Refusals are compared as whole messages, so
 * their wording is part of what is checked.
 */
#include <gtest/gtest.h>

#include "Quandrel.hh"
#include "rtc/ConfigAdmin.h"
#include "rtc/testing/Harness.h"

// The numbers start at -1, a value no default here has, so a bind that reports success without
// writing would show.
TEST(BindParameter, ConvertsTheDefaultAndTracesTheBinding) {
  RTC::testing::LogCapture log;
  RTC::Logger logger("c");
  RTC::ConfigAdmin config(logger);
  double d = -1;
  int i = -1;
  std::string s;
  EXPECT_TRUE(config.bind("d", d, "0.25"));
  EXPECT_TRUE(config.bind("i", i, "42"));
  EXPECT_TRUE(config.bind("s", s, "route map"));
  EXPECT_DOUBLE_EQ(d, 0.25);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s, "route map");
  auto traces = log.messages(RTC::Logger::TRACE);
  // ASSERT, because the next line indexes the list; one TRACE message is expected for each of the
  // three binds.
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[0], "bindParameter(d (default: 0.25))");
}

TEST(BindParameter, RefusesRepeatedNamesAndUnconvertibleDefaults) {
  RTC::Logger logger("c");
  RTC::ConfigAdmin config(logger);
  double a = 1, b = 2;
  int n = 7;
  EXPECT_TRUE(config.bind("a", a, "3"));
  EXPECT_FALSE(config.bind("a", b, "4"));  // already bound
  // The refused bind writes nothing: b keeps its 2 and does not get the offered 4.
  EXPECT_DOUBLE_EQ(b, 2);
  EXPECT_FALSE(config.bind("n", n, "abc"));  // does not convert
  EXPECT_EQ(n, 7);
  // A default that does not convert leaves the name unbound as well as the variable unchanged.
  EXPECT_FALSE(config.isBound("n"));
}

namespace {
// What a text gives a parameter of type V: the text of the value taken, or
// "refused" with the variable left as it was.
template <class V>
std::string taken(const std::string& text) {
  // Value-initialised, so that a number starts at 0 and the comparison after a refusal has a
  // defined value to compare with.
  V value{};
  const V before = value;
  if (!RTC::parseParameter(text, value)) return value == before ? "refused" : "refused, but changed";
  // Turning the value back into text shows what was understood, not what was typed: "0.50" comes
  // back as "0.5" and "+5" as "5".
  return RTC::parameterText(value);
}
}  // namespace

// Each text is tried as an int and as a double, since many are good for just one of them. "7e2" is
// 700 as a double but refused as an int although its value is whole, and "2147483648" is one more
// than the largest int yet an ordinary double.
TEST(ParameterValue, OnlyAWholeTextOfTheTypeAndRangeIsTaken) {
  struct Case {
    const char* text;
    const char* asInt;
    const char* asDouble;
  } cases[] = {
      {"12", "12", "12"},
      {"-3", "-3", "-3"},
      {"+5", "5", "5"},
      {" 7\t", "7", "7"},  // blanks around the number
      {"0.5", "refused", "0.5"},
      {"0.50", "refused", "0.5"},  // the value, not the text typed
      {".5", "refused", "0.5"},
      {"-1.5707963", "refused", "-1.5707963"},
      {"2000000", "2000000", "2000000"},
      {"1e20", "refused", "1e+20"},
      {"3.7", "refused", "3.7"},
      {"7e2", "refused", "700"},
      {"0x10", "refused", "refused"},
      {"0x1p3", "refused", "refused"},
      {"12abc", "refused", "refused"},
      {"1,5", "refused", "refused"},
      {"0.5x", "refused", "refused"},
      {"5 5", "refused", "refused"},
      {"+-5", "refused", "refused"},
      {"", "refused", "refused"},
      {" ", "refused", "refused"},
      {"nan", "refused", "refused"},
      {"inf", "refused", "refused"},
      {"-infinity", "refused", "refused"},
      {"1e999", "refused", "refused"},
      {"2147483647", "2147483647", "2147483647"},
      {"-2147483648", "-2147483648", "-2147483648"},
      {"2147483648", "refused", "2147483648"},
      {"abc", "refused", "refused"},
  };
  for (const Case& c : cases) {
    // The quotes in the failure message make the empty text and the blanks visible.
    EXPECT_EQ(taken<int>(c.text), c.asInt) << '"' << c.text << '"';
    EXPECT_EQ(taken<double>(c.text), c.asDouble) << '"' << c.text << '"';
  }
  // These two need a 64-bit long: the first text is its largest value, the second is one more and
  // must be refused, not clamped.
  EXPECT_EQ(taken<long>("9223372036854775807"), "9223372036854775807");
  EXPECT_EQ(taken<long>("9223372036854775808"), "refused");
  // A plain strtoul would accept the minus sign and wrap to a huge number; here the text is
  // refused.
  EXPECT_EQ(taken<unsigned>("-1"), "refused");
  std::string text;
  // A string takes the text as it is, outer blanks and comma included, where a number drops the
  // blanks around it.
  EXPECT_TRUE(RTC::parseParameter(" any text, 1,5 ", text));
  EXPECT_EQ(text, " any text, 1,5 ");
  // The same phrases follow "is not" in the refusal messages, so a change of wording here shows up
  // in many other expectations.
  EXPECT_EQ(RTC::parameterTakes<int>(), "a whole number from -2147483648 to 2147483647");
  EXPECT_EQ(RTC::parameterTakes<double>(), "a finite number");
}

// The message carries the name, the quoted text, what the type takes and the value kept, so a
// caller can show it without asking for anything else.
TEST(ConfigurationSets, ARequestIsRefusedWithWhatItTakesAndTheValueKept) {
  RTC::Logger logger("c");
  RTC::ConfigAdmin config(logger);
  int count = 0;
  double max_v = 0;
  ASSERT_TRUE(config.bind("count", count, "5"));
  ASSERT_TRUE(config.bind("max_v", max_v, "0.4"));
  EXPECT_EQ(config.requestValue("count", "3.7").error(),
            "count: \"3.7\" is not a whole number from -2147483648 to 2147483647; count keeps 5");
  EXPECT_EQ(config.requestValue("max_v", "1,5").error(), "max_v: \"1,5\" is not a finite number; max_v keeps 0.4");
  // Both requests were refused when made, so nothing is pending and there is nothing to apply.
  EXPECT_FALSE(config.applyPending());
  EXPECT_EQ(count, 5);
  EXPECT_DOUBLE_EQ(max_v, 0.4);
}

TEST(ConfigurationSets, TheActiveSetOverridesTheBoundDefault) {
  RTC::Logger logger("c");
  RTC::ConfigAdmin config(logger);
  Skeln::Properties props;
  props.setProperty("conf.default.x", "5");
  props.setProperty("conf.fast.x", "9");
  // Loaded like the others, but the list of set names checked below leaves it out.
  props.setProperty("conf.__widget__.x", "text");
  config.loadSets(props);
  double x = 0;
  config.bind("x", x, "1");
  // The sets were loaded before the bind, yet bind gives the variable its own default; update is
  // what brings in the 5 of the active set.
  EXPECT_DOUBLE_EQ(x, 1);
  ASSERT_TRUE(config.update());
  EXPECT_EQ(config.activeSetName(), "default");
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_EQ(config.setNames(), (std::vector<std::string>{"default", "fast"}));

  ASSERT_TRUE(config.requestActiveSet("fast"));
  EXPECT_DOUBLE_EQ(x, 5);  // nothing changes until applied
  EXPECT_TRUE(config.applyPending());
  EXPECT_EQ(config.activeSetName(), "fast");
  EXPECT_DOUBLE_EQ(x, 9);

  auto refused = config.requestValue("x", "not a number");  // refused when requested
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "x: \"not a number\" is not a finite number; x keeps 9");
  EXPECT_FALSE(config.applyPending());
  EXPECT_DOUBLE_EQ(x, 9);
  // Index 0 is x, the one parameter bound here; the listing agrees with the variable after the
  // refusal.
  EXPECT_EQ(config.current()[0].value, "9");
  EXPECT_EQ(config.requestValue("y", "1").error(), "no parameter y");
}

TEST(ConfigurationSets, TheListingShowsTheValuesInEffectAndEachSetsValues) {
  RTC::testing::LogCapture log;
  RTC::Logger logger("c");
  RTC::ConfigAdmin config(logger);
  Skeln::Properties props;
  props.setProperty("conf.default.x", "5");
  props.setProperty("conf.default.n", "3");
  props.setProperty("conf.bare.n", "4");      // lacks x
  props.setProperty("conf.broken.x", "abc");  // does not convert
  config.loadSets(props);
  double x = 0;
  int n = 0;
  config.bind("x", x, "1");
  config.bind("n", n, "2");
  // Asks for the listing anew at each call, so the same helper serves before and after every
  // change. The entries come in the order of binding, x before n.
  auto values = [&] {
    std::vector<std::string> out;
    for (const auto& e : config.current()) out.push_back(e.name + "=" + e.value);
    return out;
  };
  EXPECT_EQ(values(), (std::vector<std::string>{"x=1", "n=2"}));  // the bound defaults
  ASSERT_TRUE(config.update());
  EXPECT_EQ(values(), (std::vector<std::string>{"x=5", "n=3"}));

  // A set lacking x leaves 5 in effect, and the listing says 5, not the default.
  ASSERT_TRUE(config.requestActiveSet("bare"));
  config.applyPending();
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(values(), (std::vector<std::string>{"x=5", "n=4"}));

  // A set whose value does not convert is refused when selected.
  EXPECT_EQ(config.requestActiveSet("broken").error(), "set broken: x: \"abc\" is not a finite number; x keeps 5");
  EXPECT_FALSE(config.applyPending());
  // The refused selection leaves the set chosen before it active.
  EXPECT_EQ(config.activeSetName(), "bare");
  EXPECT_EQ(config.requestActiveSet("none").error(), "no configuration set none");

  // A set's own values; a value set from outside goes into the active set.
  ASSERT_TRUE(config.requestValue("x", "7.5"));
  config.applyPending();
  EXPECT_DOUBLE_EQ(x, 7.5);
  auto bare = config.setValues("bare");
  ASSERT_EQ(bare.size(), 2u);
  // The set was loaded with n alone. The request for x while it was active added x=7.5 to it,
  // which is why it now has two values.
  EXPECT_EQ(bare[0].name + "=" + bare[0].value, "n=4");
  EXPECT_EQ(bare[1].name + "=" + bare[1].value, "x=7.5");
  EXPECT_EQ(config.setValues("default").size(), 2u);
  EXPECT_TRUE(config.setValues("none").empty());
  // Refusals of requests go back to the caller in the result and are not logged as errors.
  EXPECT_TRUE(log.messages(RTC::Logger::ERROR).empty());
}

namespace {
// Adds step to total once per cycle, so total tells which step was in force during the cycles
// already run.
class Counter : public RTC::DataFlowComponentBase {
 public:
  explicit Counter(RTC::Manager* m) : DataFlowComponentBase(m) {}
  RTC::ReturnCode_t onInitialize() override {
    // The binding default 1 differs from the 2 in the profile, so a test can see which of them
    // won.
    bindParameter("step", step, "1");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    total += step;
    return RTC::RTC_OK;
  }
  int step = 0;
  int total = 0;
};
// Keys and values alternate, and the empty string ends the list.
const char* const counterProfile[] = {"implementation_id", "Counter", "type_name", "Counter",
                                      "conf.default.step", "2",       ""};
// The harness gets this function, and the factory registered here makes a Counter; that is what
// makes the static_cast in the tests valid.
void CounterInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(counterProfile), RTC::Create<Counter>, RTC::Delete<Counter>);
}
}  // namespace

TEST(ConfigurationSets, ChangesRequestedWhileActiveApplyBetweenCycles) {
  RTC::testing::Harness h;
  auto* c = static_cast<Counter*>(h.create(CounterInit, "Counter"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->step, 2);  // the profile's default set wins over the binding default
  h.activate(c);
  h.step(c, 2);
  ASSERT_TRUE(c->configuration().requestValue("step", "10"));
  // The request was accepted, but the variable stays at 2 until the next cycle is due.
  EXPECT_EQ(c->step, 2);
  h.step(c, 1);
  // Two cycles with step 2 and one with step 10: 2 + 2 + 10 = 14. A change applied one cycle late
  // would give 6.
  EXPECT_EQ(c->total, 14);
}

// A value that does not convert, in the active set of a component being
// created, stops the creation: no default takes its place unseen.
TEST(ConfigurationSets, AValueAtCreationThatDoesNotConvertStopsTheCreationNamingIt) {
  // In a creation text, settings follow the "?" as key=value, joined by "&"; they override the
  // profile for that one instance.
  struct Case {
    const char* creation;
    const char* line;
  } cases[] = {
      {"Counter?conf.default.step=3.7",
       "cannot create Counter0: parameter step: \"3.7\" is not a whole number from -2147483648 to 2147483647"},
      {"Counter?conf.default.step=nan",
       "cannot create Counter0: parameter step: \"nan\" is not a whole number from -2147483648 to 2147483647"},
      {"Counter?conf.fast.step=x&config.active_set=fast",
       "cannot create Counter0: parameter step: \"x\" is not a whole number from -2147483648 to 2147483647"},
  };
  for (const Case& c : cases) {
    RTC::testing::LogCapture log(RTC::Logger::ERROR);
    RTC::testing::Harness h;
    EXPECT_EQ(h.create(CounterInit, c.creation), nullptr) << c.creation;
    // Comparing the whole list also requires that the failure is logged once and with no other
    // error beside it.
    EXPECT_EQ(log.messages(RTC::Logger::ERROR), std::vector<std::string>{c.line});
  }
  // A set that is not active is checked when it is chosen, not before.
  RTC::testing::Harness h;
  // The fast set holds a text that does not convert, but default is the active one, so creation
  // succeeds and step becomes 7.
  auto* c = static_cast<Counter*>(h.create(CounterInit, "Counter?conf.fast.step=x&conf.default.step=+7"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->step, 7);
  EXPECT_EQ(c->configuration().current()[0].value, "7");
  EXPECT_FALSE(c->configuration().requestActiveSet("fast"));
}

namespace {
class Listener : public RTC::DataFlowComponentBase {
 public:
  explicit Listener(RTC::Manager* m) : DataFlowComponentBase(m), in("in", value, RTC::InPortKind::Stream) {
    registerInPort("in", in);
  }
  // Declared before the port, since members are constructed in that order and the port is given
  // this variable; in.read() puts the sample here.
  Kesh::TimedPose2D value;
  RTC::InPort<Kesh::TimedPose2D> in;
};
const char* const listenerProfile[] = {"implementation_id", "Listener", "type_name", "Listener", ""};
void ListenerInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(listenerProfile), RTC::Create<Listener>, RTC::Delete<Listener>);
}
}  // namespace

TEST(ComponentProperties, InPortBufferLengthFromTheConfiguration) {
  RTC::testing::Harness h;
  auto* plain = static_cast<Listener*>(h.create(ListenerInit, "Listener"));
  auto* newest = static_cast<Listener*>(h.create(ListenerInit, "Listener?inport.in.buffer_length=1"));
  EXPECT_EQ(plain->in.capacity(), RTC::InPortBase::kStreamCapacity);
  EXPECT_EQ(newest->in.capacity(), 1u);
  // Three samples with headings 1, 2 and 3 go into a buffer of length 1 before the first read, so
  // the older ones have to give way.
  auto feed = h.feed<Kesh::TimedPose2D>(newest, "in");
  for (int i = 1; i <= 3; ++i) {
    Kesh::TimedPose2D p{};
    p.data.heading = i;
    feed->write(p);
  }
  ASSERT_TRUE(newest->in.read());
  EXPECT_DOUBLE_EQ(newest->value.data.heading, 3);  // only the newest was kept
}
