/*
 * Checks the wheel arithmetic with hand-computed numbers and without a controller or a robot. The
 * tests start from one default geometry, derive the left and right conversions from it and feed
 * these into the record and speed functions, so an error in the derivation shows up in later tests
 * too. NaN, infinities and values just past a limit sit beside ordinary ones, because the results
 * end up in 16-bit fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controller_records.h"
#include "wheel_command.h"
#include "wheel_conversion.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Left and right are equal here, so a test that must tell the wheels apart has to change one side
// first.
dravone::DriveGeometry defaults() { return dravone::DriveGeometry{66.22, 2000, {0.1, 0.1}, 0.441, {1.0, 1.0}}; }

TEST(WheelConversion, DefaultsGiveTheControllerScales) {
  dravone::WheelConversion w[2];
  dravone::derive_wheel_conversions(defaults(), w);
  // 4 x 2000 counts x 66.22 / (2 pi) gives 84313.92 counts per radian. One unit is 100 counts per
  // second, and 100 / 84313.92 gives 0.00118604 rad/s.
  for (const dravone::WheelConversion& c : w) {
    EXPECT_NEAR(c.countsPerRad, 84313.92, 0.01);
    EXPECT_NEAR(c.radPerSecPerUnit, 0.00118604, 1e-8);
    EXPECT_DOUBLE_EQ(c.halfTread, 0.2205);
    EXPECT_DOUBLE_EQ(c.radius, 0.1);
  }
  // Unequal wheels show that each value reaches its own index and leaves the other wheel alone.
  dravone::DriveGeometry g = defaults();
  g.wheelRadius[1] = 0.12;
  g.encoderConstant[0] = 2.0;
  dravone::derive_wheel_conversions(g, w);
  EXPECT_DOUBLE_EQ(w[0].encoderConstant, 2.0);
  EXPECT_DOUBLE_EQ(w[1].encoderConstant, 1.0);
  EXPECT_DOUBLE_EQ(w[1].radius, 0.12);
}

TEST(WheelConversion, ZeroOrNonFiniteDivisorsAreProblems) {
  EXPECT_EQ(dravone::geometry_problem(defaults()), "");
  struct Case {
    // The lambdas capture nothing, which lets them convert to a plain function pointer; kNaN and
    // kInf are usable inside because they have namespace scope.
    void (*spoil)(dravone::DriveGeometry&);
    const char* name;
  } cases[] = {
      {[](dravone::DriveGeometry& g) { g.gearRatio = 0.0; }, "GearRatio"},
      {[](dravone::DriveGeometry& g) { g.gearRatio = kNaN; }, "GearRatio"},
      {[](dravone::DriveGeometry& g) { g.encoderCount = 0; }, "EncoderCount"},
      {[](dravone::DriveGeometry& g) { g.wheelRadius[0] = 0.0; }, "WheelRadiusLeft"},
      {[](dravone::DriveGeometry& g) { g.wheelRadius[1] = kInf; }, "WheelRadiusRight"},
  };
  for (const Case& c : cases) {
    dravone::DriveGeometry g = defaults();
    c.spoil(g);
    // Only the parameter name is looked for, so the rest of the message may be reworded.
    EXPECT_NE(dravone::geometry_problem(g).find(c.name), std::string::npos) << c.name;
  }
  dravone::DriveGeometry reversed = defaults();
  reversed.gearRatio = -66.22;  // a reversed gear is a geometry, not an error
  EXPECT_EQ(dravone::geometry_problem(reversed), "");
}

TEST(ControllerRecords, ParamRecordTakesLow16BitsInTheControllerOrder) {
  dravone::WheelConversion w[2];
  dravone::derive_wheel_conversions(defaults(), w);
  // 10 rad/s / 0.00118604 is about 8431.4 units, which truncates to the 8431 expected as
  // veloc_limit.
  svm_param_t p = dravone::make_param_record(dravone::MotorGains{10, 0, 0, 50, 0, 0}, 10.0, w[0].radPerSecPerUnit);
  EXPECT_EQ(
      std::vector<int>({p.p_gain, p.d_gain, p.i_gain, p.vp_gain, p.vd_gain, p.vi_gain, p.veloc_limit, p.accel_limit}),
      std::vector<int>({10, 0, 0, 50, 0, 0, 8431, 65000}));
  // Derivative before integral in both triples.
  p = dravone::make_param_record(dravone::MotorGains{-1, 2, 3, 4, 5, 6}, 80.0, w[0].radPerSecPerUnit);
  // -1 keeps its low 16 bits and reads back as 65535. The other gains are all different, so a
  // swapped pair cannot go unnoticed.
  EXPECT_EQ(p.p_gain, 65535);
  EXPECT_EQ(p.i_gain, 2);
  EXPECT_EQ(p.d_gain, 3);
  EXPECT_EQ(p.vi_gain, 5);
  EXPECT_EQ(p.vd_gain, 6);
  EXPECT_EQ(p.veloc_limit, 1915);  // 67451 as its low 16 bits
}

// 3 x 65536 + 7.5 truncates to 196615, whose low 16 bits are 7. 1e300 is a multiple of 65536 and
// so gives 0, the same result as for NaN and infinity.
TEST(ControllerRecords, Low16OfTruncatedIsDefinedForEveryDouble) {
  struct {
    double value;
    int expected;
  } cases[] = {{8431.9, 8431}, {-0.9, 0}, {-1.0, 65535}, {65536.0 * 3 + 7.5, 7}, {1e300, 0}, {kNaN, 0}, {kInf, 0}};
  for (const auto& c : cases) EXPECT_EQ(dravone::low16_of_truncated(c.value), c.expected) << c.value;
}

TEST(ControllerRecords, ConfigRecordsReverseTheLeftMotor) {
  svm_config_t c[2];
  dravone::make_config_records(c);
  EXPECT_EQ(c[0].enc_dir, -1);
  EXPECT_EQ(c[0].drive_dir, -1);
  EXPECT_EQ(c[1].enc_dir, 1);
  EXPECT_EQ(c[1].drive_dir, 1);
  // Apart from the two directions both motors get the same record, with limits spanning the whole
  // int32_t range.
  for (const svm_config_t& r : c) {
    EXPECT_EQ(r.version, 0);
    EXPECT_EQ(r.lower_limit, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.upper_limit, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.calib_offset, 0);
  }
}

TEST(WheelCommand, DifferentialDriveSpeeds) {
  dravone::WheelConversion w[2];
  dravone::derive_wheel_conversions(defaults(), w);
  // In the loop below c.w is the yaw rate, while plain w is the array of conversions. For 0.5 m/s
  // and 0.2 rad/s the turning radius is 2.5 m, so the left wheel gets 0.2 x (2.5 - 0.2205) / 0.1 =
  // 4.559 rad/s.
  struct {
    double v, w, left, right;
  } cases[] = {
      {0.5, 0.0, 5.0, 5.0},    {0.5, 0.2, 4.559, 5.441},   // a left turn makes the right wheel faster
      {-0.5, 0.0, -5.0, -5.0}, {0.0, 1.0, -2.205, 2.205},  // turning on the spot
      {0.5, 1e-300, 5.0, 5.0},                             // the turning-radius formula, a huge radius
  };
  for (const auto& c : cases) {
    double out[2];
    dravone::wheel_speeds_for(c.v, c.w, w, out);
    EXPECT_NEAR(out[0], c.left, 1e-9) << c.v << " " << c.w;
    EXPECT_NEAR(out[1], c.right, 1e-9) << c.v << " " << c.w;
  }
  double out[2];
  dravone::wheel_speeds_for(kInf, 0.0, w, out);  // straight: no inf/inf through the radius
  EXPECT_EQ(out[0], kInf);
  // NaN does not compare equal to 0, so it takes the turning branch and reaches the output instead
  // of passing as a straight drive.
  dravone::wheel_speeds_for(0.5, kNaN, w, out);
  EXPECT_TRUE(std::isnan(out[0]));
}

TEST(WheelCommand, StepLimit) {
  // Going from 10 to 0 with a step of 5.8 stops at 4.2. A change of exactly 5.8 is not limited,
  // and a step of 0 holds the last speed.
  struct {
    double requested, last, maxStep, speed;
    bool limited;
  } cases[] = {
      {10.0, 0.0, 5.8, 5.8, true}, {-10.0, 0.0, 5.8, -5.8, true}, {5.0, 0.0, 5.8, 5.0, false},
      {5.8, 0.0, 5.8, 5.8, false}, {0.0, 10.0, 5.8, 4.2, true},   {3.0, 3.0, 0.0, 3.0, false},
      {1.0, 0.0, 0.0, 0.0, true},
  };
  for (const auto& c : cases) {
    dravone::LimitedSpeed s = dravone::limit_step(c.requested, c.last, c.maxStep);
    EXPECT_NEAR(s.speed, c.speed, 1e-12) << c.requested << " from " << c.last;
    EXPECT_EQ(s.limited, c.limited) << c.requested << " from " << c.last;
  }
  EXPECT_FALSE(dravone::limit_step(kNaN, 0.0, 5.8).limited);
  EXPECT_FALSE(dravone::limit_step(1e9, 0.0, kNaN).limited);
  EXPECT_NEAR(dravone::max_speed_step(50.0, 0.0116, 0.1), 5.8, 1e-12);
  // A negative limit or radius still limits by its magnitude.
  EXPECT_NEAR(dravone::max_speed_step(-50.0, 0.0116, 0.1), 5.8, 1e-12);
  EXPECT_NEAR(dravone::max_speed_step(50.0, 0.0116, -0.1), 5.8, 1e-12);
}

TEST(WheelCommand, VelocityCommandTruncatesAndSaturates) {
  const double unit = 0.00118604;
  // 5.0 / unit is about 4215.7 and truncates to 4215. The last rows lie half a unit beyond each
  // end of the range, where a cast without saturation would be undefined or wrap.
  struct {
    double speed;
    int command;
  } cases[] = {
      {5.0, 4215},
      {-5.0, -4215},
      {4.559, 3843},
      {5.8, 4890},
      {10.0, 8431},
      {0.0, 0},
      {unit * 0.99, 0},
      {-unit * 0.99, 0},
      {40.0, 32767},
      {-40.0, -32768},
      {kInf, 32767},
      {-kInf, -32768},
      {kNaN, 0},
      {unit * 32767.5, 32767},
      {-unit * 32768.5, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(dravone::velocity_command_for(c.speed, unit), c.command) << c.speed;
}

}  // namespace
