// Motor driver set-up: profile, device-name file, device opening, controller
// set-up, stopping.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>

#include "dravone_fixture.h"

using svm_testing::Call;

namespace dravone_test {
namespace {

// Properties are compared as text, so "10" and "10.0" would differ. DeviceFileName still reads
// /dev/ttyUSB0 although SetUp wrote another path to Dravone.conf: the name in that file does not
// reach the configuration.
TEST_F(DravoneTest, ProfilePortsAndParameterDefaults) {
  auto* c = create();
  ASSERT_NE(c, nullptr);
  const Skeln::Properties& p = c->getProperties();
  const std::vector<std::pair<const char*, const char*>> expected = {{"implementation_id", "Dravone"},
                                                                     {"type_name", "Dravone"},
                                                                     {"description", "Pendrake VelocutyVersion TK5"},
                                                                     {"version", "4.0.0"},
                                                                     {"vendor", "Tolvane Marquel"},
                                                                     {"category", "Motor"},
                                                                     {"activity_type", "PERIODIC"},
                                                                     {"kind", "DataFlowComponent"},
                                                                     {"max_instance", "10"},
                                                                     {"language", "C++"},
                                                                     {"lang_type", "compile"},
                                                                     {"exec_cxt.periodic.rate", "1000.0"},
                                                                     {"conf.default.DeviceFileName", "/dev/ttyUSB0"},
                                                                     {"conf.default.gain_P", "10"},
                                                                     {"conf.default.gain_I", "0"},
                                                                     {"conf.default.gain_D", "0"},
                                                                     {"conf.default.gain_VP", "50"},
                                                                     {"conf.default.gain_VI", "0"},
                                                                     {"conf.default.gain_VD", "0"},
                                                                     {"conf.default.Velocity_limit", "10.0"},
                                                                     {"conf.default.Acceleration_limit", "50.0"},
                                                                     {"conf.default.WheelTread", "0.441"},
                                                                     {"conf.default.WheelRadiusLeft", "0.1"},
                                                                     {"conf.default.WheelRadiusRight", "0.1"},
                                                                     {"conf.default.GearRatio", "66.22"},
                                                                     {"conf.default.EncoderCount", "2000"},
                                                                     {"conf.default.EncoderConstant_L", "1.0"},
                                                                     {"conf.default.EncoderConstant_R", "1.0"}};
  for (const auto& e : expected) {
    EXPECT_EQ(p.getProperty(e.first), e.second) << e.first;
    const std::string key = e.first;
    if (key.rfind("conf.default.", 0) == 0) {
      // Drops the 13 characters of "conf.default.", so "conf.default.gain_P" is looked up as
      // "gain_P". A parameter that has its default in the profile but is not bound passes the text
      // check above and fails here.
      EXPECT_TRUE(c->configuration().isBound(key.substr(13))) << key;
    }
  }
  EXPECT_EQ(c->findInPort("InTargetVelocity")->typeName(), "TimedVelocity2D");
  EXPECT_EQ(c->findOutPort("OutWheelAngle")->typeName(), "TimedDoubleSeq");
  const std::pair<const char*, const char*> services[] = {{"BumpProv", "BumpPendrake"},
                                                          {"MarquelGUIProv", "MarquelGUIPendrake"}};
  for (const auto& s : services) {
    RTC::CorbaPort* port = c->findServicePort(s.first);
    ASSERT_NE(port, nullptr) << s.first;
    // Guards the index below: with an empty provider list the test ends here instead of reading
    // element 0.
    ASSERT_EQ(port->providers().size(), 1u);
    EXPECT_EQ(port->providers()[0].instance, s.second);
    EXPECT_EQ(port->providers()[0].typeName, "Pendrake");
  }
}

TEST_F(DravoneTest, DefaultSetUpOpensRunsSetserialAndSendsTheRecords) {
  // The creation argument sets the DeviceFileName parameter, yet the path from Dravone.conf is the
  // one that reaches setserial and the controller. The fake ends with status 3, so the test also
  // shows that a nonzero exit status does not keep the device from being opened.
  auto* c = create("Dravone?conf.default.DeviceFileName=/dev/ignored");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FakeSetserial::lastArgs(), (std::vector<std::string>{device, "port", "0x1"}));
  auto opens = svm_testing::calls(Call::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].device, device);
  EXPECT_EQ(opens[0].axes, 2);
  EXPECT_EQ(opens[0].baud, 921600);
  EXPECT_EQ(messages(RTC::Logger::INFO),
            (std::vector<std::string>{" Device Port setup", " Device File : " + device, " Device Open"}));

  logs->clear();
  ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
  // Open was made by the creation, the other seven calls by the activation. This order fixes the
  // indices used below: all[1] is SetConfig, all[2] SetParam, all[3] SetMode, then the two
  // ReadParam and the two ReadConfig calls, motor 0 before motor 1.
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::Open, Call::SetConfig, Call::SetParam, Call::SetMode, Call::ReadParam,
                                            Call::ReadParam, Call::ReadConfig, Call::ReadConfig}));
  const auto all = svm_testing::calls();
  for (int i = 0; i < 2; ++i) {
    const svm_param_t& p = all[2].param[i];
    // Both vectors put d before i, like the controller's listing further down, while the
    // configuration listing puts i before d. The Velocity_limit of 10.0 arrives as 8431, the value
    // the service tests expect for a wheel at 10 rad/s.
    EXPECT_EQ(
        std::vector<int>({p.p_gain, p.d_gain, p.i_gain, p.vp_gain, p.vd_gain, p.vi_gain, p.veloc_limit, p.accel_limit}),
        std::vector<int>({10, 0, 0, 50, 0, 0, 8431, 65000}));
    // Motor 0, listed as [L] below, has both directions reversed; motor 1, listed as [R], keeps
    // them positive.
    EXPECT_EQ(all[1].config[i].enc_dir, i == 0 ? -1 : 1);
    EXPECT_EQ(all[1].config[i].drive_dir, i == 0 ? -1 : 1);
    EXPECT_EQ(all[1].config[i].lower_limit, INT32_MIN);
    EXPECT_EQ(all[1].config[i].upper_limit, INT32_MAX);
  }
  EXPECT_EQ(all[3].mode, 3);
  EXPECT_EQ(all[4].motor, 0);
  EXPECT_EQ(all[5].motor, 1);
  EXPECT_EQ(all[6].motor, 0);
  EXPECT_EQ(all[7].motor, 1);
  for (const auto& r : all) EXPECT_EQ(r.handle, opens[0].handle);

  // The whole log of the activation is compared, so an added, dropped or reordered line fails the
  // test. The uneven spacing and the newlines at the end of the controller configuration lines are
  // part of the expected text.
  const std::vector<std::string> expected = {" onActivated",
                                             "------------- configuration -------------",
                                             " Selected Configuration : default",
                                             " gain_P : 10",
                                             " gain_I : 0",
                                             " gain_D : 0",
                                             " gain_VP : 50",
                                             " gain_VI : 0",
                                             " gain_VD : 0",
                                             " Velocity_limit : 10.000000",
                                             " Acceleration_limit : 50.000000",
                                             " WheelTread : 0.441000",
                                             " WheelRadiusLeft : 0.100000",
                                             " WheelRadiusRight : 0.100000",
                                             " GearRatio : 66.220000 ",
                                             " EncoderCount :2000.000000 ",
                                             " EncoderConstant_L : 1.000000",
                                             " EncoderConstant_R : 1.000000",
                                             "------------- configuration -------------",
                                             " Set config",
                                             " Set Parameters",
                                             "[INFO] Set mode",
                                             " Read Parameters",
                                             "Parameters [L] Motor",
                                             "p_gain          :         10",
                                             "d_gain          :          0",
                                             "i_gain          :          0",
                                             "vp_gain         :         50",
                                             "vd_gain         :          0",
                                             "vi_gain         :          0",
                                             "veloc_limit     :       8431",
                                             "accel_limit     :      65000",
                                             "Parameters [R] Motor",
                                             "p_gain          :         10",
                                             "d_gain          :          0",
                                             "i_gain          :          0",
                                             "vp_gain         :         50",
                                             "vd_gain         :          0",
                                             "vi_gain         :          0",
                                             "veloc_limit     :       8431",
                                             "accel_limit     :      65000",
                                             " Read configuration",
                                             "configuration [L] Motor\n",
                                             "version         :          0\n",
                                             "lower_limit     : -2147483648\n",
                                             "upper_limit     : 2147483647\n",
                                             "enc_dir         :         -1\n",
                                             "drive_dir       :         -1\n",
                                             "calib_offset    :          0\n",
                                             "configuration [R] Motor\n",
                                             "version         :          0\n",
                                             "lower_limit     : -2147483648\n",
                                             "upper_limit     : 2147483647\n",
                                             "enc_dir         :          1\n",
                                             "drive_dir       :          1\n",
                                             "calib_offset    :          0\n"};
  EXPECT_EQ(messages(), expected);
}

// Values outside the unsigned 16-bit range wrap, and the activation still succeeds. The gain -1
// arrives as 65535. The limit 80.0 is eight times the default 10.0, which gives 8431; unwrapped it
// comes to 67451, and 67451 - 65536 = 1915.
TEST_F(DravoneTest, GainsAndVelocityLimitAreSentAsTheirLow16Bits) {
  auto* c = create("Dravone?conf.default.gain_P=-1&conf.default.Velocity_limit=80.0");
  ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
  auto set = svm_testing::calls(Call::SetParam);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].param[0].p_gain, 65535);
  EXPECT_EQ(set[0].param[1].veloc_limit, 1915);
}

// The device-name file: what it holds and what gets opened.
struct ConfCase {
  // Also becomes the suffix of the generated test name, so it must be unique and made of letters,
  // digits or underscores.
  const char* name;
  const char* text;  // "@" stands for the device path; null: no file; "/": a directory
  // A case with true here must resolve to the fixture's device, because the test compares the
  // opened path with it.
  bool opened;
  // The exact standard error text of the creation; an empty string demands that nothing is
  // printed.
  const char* stderrText;
  const char* setserialOn;  // null: setserial does not run; "@": the device
};

// GoogleTest finds this function by argument-dependent lookup and shows the case by its name;
// without it the struct would be printed as raw bytes.
void PrintTo(const ConfCase& k, std::ostream* os) { *os << k.name; }

class DeviceNameFileCases : public DravoneTest, public ::testing::WithParamInterface<ConfCase> {};

TEST_P(DeviceNameFileCases, OpenWhatTheFileNames) {
  const ConfCase& k = GetParam();
  // Puts the device path in place of each "@". The search starts again from the beginning after a
  // replacement, so the loop ends only because the device path itself contains no "@".
  auto fill = [&](std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, device);
    return text;
  };
  // SetUp has left a valid Dravone.conf. If it stayed, the case without a file would find a device
  // and mkdir would fail on the existing name. The relative name works because the fixture's
  // folder is the working directory.
  std::remove("Dravone.conf");
  if (k.text == nullptr) {
  } else if (std::string(k.text) == "/") {
    ::mkdir("Dravone.conf", 0755);
  } else {
    writeConf(fill(k.text));
  }
  ::testing::internal::CaptureStderr();
  // The file is read and the device opened during the creation, so the capture of standard error
  // surrounds just this call.
  auto* c = create();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(err, k.stderrText);
  // SetUp removed the previous record, so arguments found here can only come from a setserial run
  // of this test.
  const std::vector<std::string> args = FakeSetserial::lastArgs();
  if (k.setserialOn == nullptr) {
    EXPECT_TRUE(args.empty());
  } else {
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], fill(k.setserialOn));
  }
  const auto opens = svm_testing::calls(Call::Open);
  EXPECT_EQ(opens.size(), k.opened ? 1u : 0u);
  if (k.opened) {
    EXPECT_EQ(opens[0].device, device);
  }
  // Here setserial ran but the controller was not opened: a device file that does not exist is
  // noticed after the setserial run, not before it.
  if (!k.opened && k.setserialOn != nullptr) {
    EXPECT_TRUE(logged(" Device File " + fill(k.setserialOn) + " not found"));
  }

  // Without a controller: no controller call in the whole life, every cycle
  // reports the device error.
  if (!k.opened) {
    harness().activate(c);
    logs->clear();
    harness().step(c, 2);
    EXPECT_EQ(messages(), (std::vector<std::string>{" Device error", " Device error"}));
    harness().deactivate(c);
    shutdown();
    // Checked after the shutdown, so that a stop or a close sent without an open controller would
    // be caught too.
    EXPECT_TRUE(svm_testing::calls().empty());
  }
}

// The first text belongs to a file that is not there, the second to one that yields no word. A
// directory named Dravone.conf counts as the second kind, like an empty file.
const char kNotFound[] = "[ERROR] not found [Dravone.conf]\n";
const char kNoWord[] = "[ERROR] Retrieval failure of DeviceName\n";

// The word after the first key names the device; without a key the last word does, so "some words
// and then @" opens it. In KeyLast nothing follows the key, the key is itself the last word, and
// it goes to setserial as a path that does not exist. A leading # does not stop the line from
// naming the device.
INSTANTIATE_TEST_SUITE_P(
    Dravone, DeviceNameFileCases,
    ::testing::Values(
        ConfCase{"KeyAndPath", "conf.default.DeviceFileName: @\n", true, "", "@"},
        ConfCase{"FirstKeyWins", "x conf.default.DeviceFileName: @ conf.default.DeviceFileName: /nope\n", true, "",
                 "@"},
        ConfCase{"CommentedKey", "#conf.default.DeviceFileName: @\n", true, "", "@"},
        ConfCase{"OnlyAPath", "@\n", true, "", "@"}, ConfCase{"NoKeyLastWord", "some words and then @", true, "", "@"},
        ConfCase{"KeyLast", "@ conf.default.DeviceFileName:", false, "", "conf.default.DeviceFileName:"},
        ConfCase{"Empty", "", false, kNoWord, nullptr}, ConfCase{"OnlyBlanks", " \n\t\n", false, kNoWord, nullptr},
        ConfCase{"Directory", "/", false, kNoWord, nullptr}, ConfCase{"Missing", nullptr, false, kNotFound, nullptr},
        ConfCase{"NoDeviceFile", "conf.default.DeviceFileName: /nonexistent/ttyUSB9", false, "",
                 "/nonexistent/ttyUSB9"}),
    [](const ::testing::TestParamInfo<ConfCase>& info) { return std::string(info.param.name); });

TEST_F(DravoneTest, ALongDevicePathIsPassedWhole) {
  // The name is padded until the whole path has 60 characters. The loop can lengthen but not
  // shorten, so a temporary folder with too long a path fails the size assertion below instead of
  // quietly testing another length.
  std::string name = "tty";
  while (folder.file(name).size() < 60) name += "X";
  const std::string path = folder.file(name);
  ASSERT_EQ(path.size(), 60u);
  support::writeFile(path, "");
  writeConf(keyLine(path));
  create();
  EXPECT_EQ(FakeSetserial::lastArgs(), (std::vector<std::string>{path, "port", "0x1"}));
  ASSERT_EQ(svm_testing::calls(Call::Open).size(), 1u);
  EXPECT_EQ(svm_testing::calls(Call::Open)[0].device, path);
}

// A word with a leading '-' could be taken by setserial as an option, so the refusal has to come
// before the program runs. Both the argument record and the controller's record stay empty, and
// the single error names the refused path.
TEST_F(DravoneTest, ADevicePathLikeAnOptionIsRefusedBeforeSetserial) {
  writeConf(keyLine("--version"));
  create();
  EXPECT_TRUE(FakeSetserial::lastArgs().empty());
  EXPECT_TRUE(svm_testing::calls().empty());
  EXPECT_EQ(messages(RTC::Logger::ERROR),
            (std::vector<std::string>{" Device File --version refused: a device path must not begin with '-'"}));
}

TEST_F(DravoneTest, AMissingSetserialIsNotDetected) {
  // PATH holds just the fake's folder, so once the script is renamed no setserial can be found.
  // The controller is opened all the same and no error is logged. TearDown gives the script its
  // name back.
  FakeSetserial::uninstall(true);
  create();
  EXPECT_EQ(svm_testing::calls(Call::Open).size(), 1u);
  EXPECT_TRUE(messages(RTC::Logger::ERROR).empty());
}

TEST_F(DravoneTest, SetserialEndingByASignalFailsTheOpeningSilently) {
  // A death by signal is treated differently from an exit status: status 3 lets the opening go on,
  // while SIGKILL ends it after the first log line and without an error message. The later
  // activation does not try again and sends the controller nothing.
  FakeSetserial::dieBySignal(true);
  auto* c = create();
  EXPECT_TRUE(svm_testing::calls().empty());
  EXPECT_EQ(messages(RTC::Logger::INFO), (std::vector<std::string>{" Device Port setup"}));
  EXPECT_TRUE(messages(RTC::Logger::ERROR).empty());
  harness().activate(c);
  EXPECT_TRUE(svm_testing::calls().empty());
}

TEST_F(DravoneTest, AFailingOpenLeavesTheControllerClosedForGood) {
  svm_testing::injectFault(Call::Open, 1);
  auto* c = create();
  EXPECT_TRUE(logged(" Device Open Error"));
  harness().activate(c);
  harness().deactivate(c);
  harness().activate(c);
  shutdown();
  // The one Open on record is the failed call of the creation. Neither activation repeats it, and
  // the shutdown sends no stop and no Close to a controller that did not open.
  EXPECT_EQ(callKinds(), std::vector<Call>{Call::Open});
}

TEST_F(DravoneTest, FailingSetModeClosesTheControllerAndLaterActivationsMakeNoCall) {
  svm_testing::injectFault(Call::SetMode, -1);
  auto* c = create();
  logs->clear();
  ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
  auto all = messages();
  // Two equal dashed lines frame the configuration listing. The backward search finds the closing
  // one, and base() turns the reverse iterator into a forward one at the message after it, so the
  // comparison covers the set-up steps alone.
  auto listingEnd = std::find(all.rbegin(), all.rend(), "------------- configuration -------------").base();
  EXPECT_EQ(std::vector<std::string>(listingEnd, all.end()),
            (std::vector<std::string>{" Set config", " Set Parameters", "[INFO] Set mode", " Set mode Error"}));
  EXPECT_EQ(messages(RTC::Logger::ERROR), std::vector<std::string>{" Set mode Error"});
  // The failing step ends the set-up: no ReadParam or ReadConfig follows. Close comes from the
  // activation itself, which still returned RTC_OK.
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::Open, Call::SetConfig, Call::SetParam, Call::SetMode, Call::Close}));
  EXPECT_FALSE(svm_testing::state().open);

  logs->clear();
  harness().step(c);
  EXPECT_EQ(messages(), std::vector<std::string>{" Device error"});
  // From here on the record must stay empty. The controller is already closed, so a stop, a new
  // set-up or a second Close would each show up as a call.
  svm_testing::clearCalls();
  harness().deactivate(c);
  harness().activate(c);
  shutdown();
  EXPECT_TRUE(svm_testing::calls().empty());
}

TEST_F(DravoneTest, EachSetUpStepFailureHasItsMessage) {
  struct {
    Call call;
    // How many calls of this kind succeed before the failing one. Reads go to motor 0 and then to
    // motor 1, so 0 fails the left motor and 1 the right. The left ReadConfig is absent from the
    // table because its failure does not reach the log; the next test covers it.
    int skip;
    const char* message;
  } cases[] = {{Call::SetConfig, 0, " Set config Error"},
               {Call::SetParam, 0, " Set Parameters Error"},
               {Call::ReadParam, 0, " Read Parameters Error"},
               {Call::ReadParam, 1, " Read Parameters Error"},
               {Call::ReadConfig, 1, " Read configuration Error"}};
  for (const auto& k : cases) {
    // Each round needs an empty call record, because the checks below count its entries and look
    // at the last one.
    svm_testing::reset();
    logs->clear();
    svm_testing::injectFault(k.call, -2, 1, k.skip);
    auto* c = create();
    harness().activate(c);
    EXPECT_EQ(messages(RTC::Logger::ERROR), std::vector<std::string>{k.message}) << k.message;
    // Checked before shutdown(), so this Close comes from the failed activation.
    EXPECT_EQ(callKinds().back(), Call::Close) << k.message;
    // With a skip of 1 the first call succeeds and the second fails, which makes two. For
    // ReadParam with a skip of 0 the count of one also shows that the right motor is not read once
    // the left has failed.
    EXPECT_EQ(svm_testing::calls(k.call).size(), static_cast<size_t>(k.skip + 1)) << k.message;
    shutdown();
  }
}

TEST_F(DravoneTest, TheLeftConfigurationReadFailingGoesToStandardOutputOnly) {
  svm_testing::injectFault(Call::ReadConfig, -1);
  auto* c = create();
  logs->clear();
  ::testing::internal::CaptureStdout();
  harness().activate(c);
  std::fflush(stdout);
  // The right motor's failure is logged as an error, but this one bypasses the log and carries its
  // own [ERROR] mark and newline. A maintainer watching the log sees no reason for the Close that
  // follows.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[ERROR] Read configuration Error\n");
  // Looks through the messages of all captured levels, so the text cannot have been logged under a
  // level lower than ERROR either.
  for (const std::string& m : messages()) EXPECT_EQ(m.find("configuration Error"), std::string::npos) << m;
  EXPECT_TRUE(messages(RTC::Logger::ERROR).empty());
  EXPECT_EQ(callKinds().back(), Call::Close);
  logs->clear();
  harness().step(c);
  EXPECT_EQ(messages(), std::vector<std::string>{" Device error"});
}

TEST_F(DravoneTest, BelowInfoActivationLogsNothingAndStillSetsUp) {
  // Assigning the new capture directly would construct it before the old one is destroyed, and for
  // a moment two would exist.
  logs.reset();  // one capture at a time
  logs = std::make_unique<RTC::testing::LogCapture>(RTC::Logger::WARN);
  auto* c = create();
  harness().activate(c);
  harness().step(c);
  EXPECT_EQ(svm_testing::calls(Call::SetMode).size(), 1u);
  // With no velocity sample written, the cycle sends a zero command. The record was not cleared
  // beforehand, so this also shows that creation and activation send no velocity command.
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(messages().empty());
}

// A zero divisor in the wheel geometry fails the activation instead of
// dividing by zero; the controller is not set up with it.
TEST_F(DravoneTest, ZeroGeometryFailsActivation) {
  // Runs in parallel with the names below: entry i spoils the parameter that names[i] gives. A new
  // case needs an entry in both arrays and a higher loop bound.
  const char* creations[] = {"Dravone?conf.default.GearRatio=0", "Dravone?conf.default.EncoderCount=0",
                             "Dravone?conf.default.WheelRadiusLeft=0", "Dravone?conf.default.WheelRadiusRight=0.0"};
  const char* names[] = {"GearRatio", "EncoderCount", "WheelRadiusLeft", "WheelRadiusRight"};
  for (int i = 0; i < 4; ++i) {
    svm_testing::reset();
    logs->clear();
    auto* c = create(creations[i]);
    EXPECT_EQ(harness().activate(c), RTC::RTC_ERROR) << creations[i];
    EXPECT_EQ(c->state(), RTC::LifeCycleState::Error);
    const auto errors = messages(RTC::Logger::ERROR);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // message must name the spoiled parameter first; what follows the name is left open.
    EXPECT_EQ(errors[0].rfind(std::string(" Activation failed: ") + names[i], 0), 0u) << errors[0];
    // The geometry is checked before the first set-up call, so the Open of the creation is still
    // alone on record.
    EXPECT_EQ(callKinds(), std::vector<Call>{Call::Open}) << creations[i];
    // Shutdown still stops and closes the open controller.
    shutdown();
    // One SetVeloc, where an active component gets two at shutdown: this one never became active,
    // so the stop that belongs to deactivation is missing.
    EXPECT_EQ(callKinds(), (std::vector<Call>{Call::Open, Call::SetVeloc, Call::Close})) << creations[i];
  }
}

TEST_F(DravoneTest, DeactivationStopsAndKeepsOpenShutdownStopsAndCloses) {
  auto* c = create();
  harness().activate(c);
  auto in = harness().feed<Kesh::TimedVelocity2D>(c, "InTargetVelocity");
  // Gets the wheels moving first, so the zero command checked below is a real stop; the service
  // tests expect 4215 on both wheels for this sample.
  in->write(velocity(0.5, 0.0));
  harness().step(c);
  logs->clear();
  svm_testing::clearCalls();
  harness().deactivate(c);
  EXPECT_EQ(messages(), (std::vector<std::string>{" onDeactivated", " The motor is stopped"}));
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(svm_testing::state().open);

  harness().activate(c);  // set up again on the open controller
  // The record was cleared before the deactivation, so this SetMode belongs to the second
  // activation, which repeats the set-up.
  EXPECT_EQ(svm_testing::calls(Call::SetMode).size(), 1u);
  logs->clear();
  svm_testing::clearCalls();
  shutdown();
  EXPECT_EQ(messages(), (std::vector<std::string>{" onDeactivated", " The motor is stopped", " onShutdown",
                                                  " The motor is stopped"}));
  // An active component is stopped twice, once while it is deactivated and once in onShutdown, and
  // Close comes after both.
  EXPECT_EQ(callKinds(), (std::vector<Call>{Call::SetVeloc, Call::SetVeloc, Call::Close}));
  EXPECT_FALSE(svm_testing::state().open);
}

TEST_F(DravoneTest, ARefusedZeroCommandIsNotReportedAndShutdownStillCloses) {
  auto* c = create();
  harness().activate(c);
  // The last argument keeps the fault in force for both stops, that of the deactivation and that
  // of the shutdown. Neither logs " The motor is stopped", and no error appears in their place.
  svm_testing::injectFault(Call::SetVeloc, 1, -1);
  logs->clear();
  shutdown();
  EXPECT_EQ(messages(), (std::vector<std::string>{" onDeactivated", " onShutdown"}));
  EXPECT_EQ(callKinds().back(), Call::Close);
}

TEST_F(DravoneTest, GetTimeIsTheWallClock) {
  create();
  timeval before, after;
  gettimeofday(&before, nullptr);
  const RTC::Time t = driver()->GetTime();
  gettimeofday(&after, nullptr);
  const double at = t.sec + t.nsec * 1e-9;
  // Present-day seconds since 1970 take 31 bits, which leaves a double steps of about 0.24
  // microseconds. The margin of one microsecond on either side absorbs that rounding.
  EXPECT_GE(at, before.tv_sec + before.tv_usec * 1e-6 - 1e-6);
  EXPECT_LE(at, after.tv_sec + after.tv_usec * 1e-6 + 1e-6);
  // The result carries whole microseconds: a fraction of 250 microseconds gives nsec 250000. A
  // clock with finer resolution would fail here.
  EXPECT_EQ(t.nsec % 1000, 0u);
}

TEST(DravoneModule, ExportsItsEntryAndFindsTheControllerLibraryByItsRunPath) {
  const char* build = std::getenv("RTC_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string module = std::string(build) + "/modules/Dravone.so";
  // RTLD_NOW resolves the module's undefined functions during the load, so a missing one fails at
  // this point and not at its first call; dlerror() then supplies the reason.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "DravoneInit"), nullptr);
  Dl_info info{};
  // dlsym on a handle also searches the libraries the module depends on, which is how svm_open is
  // reached. dladdr then tells which file holds that address; it returns 0 on failure, not on
  // success.
  ASSERT_NE(dladdr(dlsym(handle, "svm_open"), &info), 0);
  // The paths are compared as text, so RTC_BUILD_DIR has to be spelled the way the loader reports
  // the library's location.
  EXPECT_EQ(std::string(info.dli_fname), std::string(build) + "/lib/libsvm.so");
  dlclose(handle);
}

}  // namespace
}  // namespace dravone_test
