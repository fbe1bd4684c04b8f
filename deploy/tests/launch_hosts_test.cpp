// The launcher's reading of a deployment that spans hosts.
#include <gtest/gtest.h>

#include <string>

#include "launch_hosts.h"

namespace {

// Feeds deployment texts to launch::readHostPlan and checks the plan or the error text that comes
// back for a given host name. The load helper turns each text into properties first, and
// programLabel is tested directly on single keys. This text is both the valid deployment of the
// first test and the base to which most refused cases append one mistake. It must therefore stay
// valid by itself, and a change to its hosts or programs also changes the expected values and
// messages below.
const char* const twoHosts =
    "host.robot.address: 10.0.0.1\n"
    "host.station.address: 10.0.0.2\n"
    "host.station.endpoint: giop:tcp:10.0.0.2:2810\n"
    "naming.host: robot\n"
    "control.host: station\n"
    "program.Dravone: Dravone -f Dravone.conf\n"
    "program.Dravone.host: robot\n"
    "program.Quessa: Quessa\n"
    "program.Quessa.host: station\n";

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A text that fails to load marks the test failed, yet the test goes on
// with whatever was read.
Skeln::Properties load(const std::string& text) {
  Skeln::Properties p;
  auto loaded = p.loadText(text);
  EXPECT_TRUE(loaded) << loaded.error();
  return p;
}

}  // namespace

TEST(LaunchHosts, EachHostRunsItsOwnProgramsWithItsEndpoint) {
  const Skeln::Properties deployment = load(twoHosts);
  const auto robotPlan = launch::readHostPlan(deployment, "robot");
  const auto stationPlan = launch::readHostPlan(deployment, "station");
  // Stops the test here on a refusal, since the lines below need both plans.
  ASSERT_TRUE(robotPlan) << robotPlan.error();
  ASSERT_TRUE(stationPlan) << stationPlan.error();
  // References into the two results above, which must outlive them.
  const launch::HostPlan& robot = robotPlan.value();
  const launch::HostPlan& station = stationPlan.value();

  EXPECT_TRUE(robot.runsHere("Dravone"));
  EXPECT_FALSE(robot.runsHere("Quessa"));
  EXPECT_TRUE(station.runsHere("Quessa"));
  EXPECT_FALSE(station.runsHere("Dravone"));
  // The robot gives no endpoint, so one is built from its address with the port left empty; the
  // station's own endpoint is taken as written.
  EXPECT_EQ(robot.here.endpoint, "giop:tcp:10.0.0.1:");
  EXPECT_EQ(station.here.endpoint, "giop:tcp:10.0.0.2:2810");

  EXPECT_TRUE(robot.namingHere);
  EXPECT_FALSE(station.namingHere);
  // Both hosts must get the same naming address, that of the naming host, whichever of them reads
  // the file. No naming.port is given, so 2809 is the default.
  EXPECT_EQ(robot.namingAddress, "10.0.0.1:2809");
  EXPECT_EQ(station.namingAddress, "10.0.0.1:2809");
  EXPECT_FALSE(robot.controlHere);
  EXPECT_TRUE(station.controlHere);
}

TEST(LaunchHosts, AFileWithoutHostsRunsEverythingHere) {
  const Skeln::Properties deployment = load("program.Dravone: Dravone\nnaming.address: 127.0.0.1:2809\n");
  // An empty name stands for no host named. It is accepted here because the file lists no hosts;
  // with the two-host text the same call is refused.
  const auto read = launch::readHostPlan(deployment, "");
  ASSERT_TRUE(read) << read.error();
  const launch::HostPlan& plan = read.value();
  EXPECT_FALSE(plan.spansHosts());
  EXPECT_TRUE(plan.runsHere("Dravone"));
  EXPECT_TRUE(plan.controlHere);
  // Giving naming.address means the service is only looked up there, so it does not count as run
  // here, even at a loopback address.
  EXPECT_FALSE(plan.namingHere);
}

TEST(LaunchHosts, ProgramEntriesAreToldFromTheirAttributes) {
  std::string label;
  EXPECT_TRUE(launch::programLabel("program.Dravone", &label));
  EXPECT_EQ(label, "Dravone");
  // A second dot marks an attribute of a program, not a program. An empty label and another prefix
  // are turned down as well.
  EXPECT_FALSE(launch::programLabel("program.Dravone.host", &label));
  EXPECT_FALSE(launch::programLabel("program.", &label));
  EXPECT_FALSE(launch::programLabel("connect.wheels", &label));
}

// Each inconsistent file is refused with a line that names what to mend.
TEST(LaunchHosts, InconsistentFilesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    // Owns its text, since most cases build it by joining strings and a plain pointer would dangle
    // once the temporary is gone.
    std::string text;
    const char* host;
    // Only a part of the error text, so the wording around it may change freely.
    const char* reason;
  };
  // A std::string so that + can append to it. The cases for an unknown naming or control host
  // repeat a key already set here and rely on the later line winning.
  const std::string base = twoHosts;
  const Case cases[] = {
      {"no host named", base, "", "spans the hosts robot, station: name the one this is"},
      {"an unknown host named", base, "garage", "no host garage in the deployment (hosts: robot, station)"},
      {"a host named for a file without hosts", "program.Dravone: Dravone\n", "robot", "names no hosts"},
      {"a program without its host", base + "program.Gandry: Gandry\n", "robot",
       "program.Gandry: no program.Gandry.host names its host"},
      {"a program on an unknown host", base + "program.Gandry: Gandry\nprogram.Gandry.host: garage\n", "robot",
       "program.Gandry.host: no host garage (hosts: robot, station)"},
      {"a host for no program", base + "program.Gandry.host: station\n", "robot",
       "program.Gandry.host: expected program.<label>.host of a program.<label>"},
      {"a misspelt program attribute", base + "program.Quessa.hots: station\n", "robot", "program.Quessa.hots"},
      {"a misspelt host attribute", base + "host.robot.adress: 10.0.0.3\n", "robot",
       "host.robot.adress: expected host.<name>.address or host.<name>.endpoint"},
      {"an endpoint of a host without address", base + "host.garage.endpoint: giop:tcp:10.0.0.3:\n", "robot",
       "the host garage has no host.garage.address"},
      {"an address of two words", base + "host.garage.address: 10.0.0.3 10.0.0.4\n", "robot", "expected one word"},
      {"an unknown naming host", base + "naming.host: garage\n", "robot", "naming.host: no host garage"},
      {"an unknown control host", base + "control.host: garage\n", "robot", "control.host: no host garage"},
      {"no control host", "host.robot.address: 10.0.0.1\nnaming.host: robot\n", "robot",
       "control.host: name the host that connects and activates (one of robot)"},
      {"no naming service", "host.robot.address: 10.0.0.1\ncontrol.host: robot\n", "robot",
       "naming.host: name the host that runs the naming service"},
      {"two naming services", base + "naming.address: 10.0.0.9:2809\n", "robot",
       "naming.host and naming.address: give one of them"},
      {"a naming port out of range", base + "naming.port: 70000\n", "robot", "naming.port: expected a port number"},
      {"a naming port that is no number", base + "naming.port: 28o9\n", "robot", "naming.port: expected a port number"},
      {"host keys in a file without hosts", "program.Dravone: Dravone\nprogram.Dravone.host: robot\n", "",
       "program.Dravone.host: no host robot (the deployment has no host.<name>.address)"},
  };
  // Uses EXPECT throughout, so one failing case does not hide the rest; c.what tells which one it
  // was.
  for (const Case& c : cases) {
    const auto plan = launch::readHostPlan(load(c.text), c.host);
    EXPECT_FALSE(plan) << c.what;
    EXPECT_NE(plan.error().find(c.reason), std::string::npos) << c.what << ": " << plan.error();
  }
}
