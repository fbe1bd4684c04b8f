// The stop/go service: calls on the two service ports, from this process and
// from a client process, and their effect on the next cycles.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "DravonePro.hh"
#include "dravone_fixture.h"

extern char** environ;

using Commands = std::vector<std::pair<int, int>>;

namespace dravone_test {
namespace {

class DravoneService : public DravoneTest {
 protected:
  void start(bool activate = true) {
    c = create("Dravone", true);
    ASSERT_NE(c, nullptr);
    velocityIn = harness().feed<Kesh::TimedVelocity2D>(c, "InTargetVelocity");
    bump = service("BumpProv", "BumpPendrake");
    gui = service("MarquelGUIProv", "MarquelGUIPendrake");
    ASSERT_FALSE(CORBA::is_nil(bump));
    ASSERT_FALSE(CORBA::is_nil(gui));
    if (activate) {
      ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
    }
    svm_testing::clearCalls();
  }
  CORBA::Object_ptr object(const char* port, const char* provider) {
    return c->findServicePort(port)->providerObject(provider);
  }
  Pendrake_ptr service(const char* port, const char* provider) {
    CORBA::Object_var o = object(port, provider);
    return Pendrake::_narrow(o);
  }
  std::pair<int, int> cycle(double vx, double va) {
    velocityIn->write(velocity(vx, va));
    return cycle();
  }
  std::pair<int, int> cycle() {
    harness().step(c);
    return commands().back();
  }
  // Runs the client program on the provider's object; its output lines.
  std::vector<std::string> callFromOutside(const char* port, const char* provider,
                                           const std::vector<std::string>& operations) {
    CORBA::Object_var o = object(port, provider);
    CORBA::String_var ior = harness().manager().getORB()->object_to_string(o);
    std::vector<std::string> args = {DRAVONE_PENDRAKE_CLIENT, ior.in()};
    args.insert(args.end(), operations.begin(), operations.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string outFile = folder.file("client.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    std::ifstream in(outFile);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<RTC::testing::Writer<Kesh::TimedVelocity2D>> velocityIn;
  Pendrake_var bump;
  Pendrake_var gui;
};

TEST_F(DravoneService, StopAndGoFromAnotherProcess) {
  start();
  EXPECT_EQ(cycle(1.0, 0.0), std::make_pair(4890, 4890));
  EXPECT_EQ(cycle(), std::make_pair(8431, 8431));  // 10 rad/s

  EXPECT_EQ(callFromOutside("BumpProv", "BumpPendrake", {"Stop", "Stop"}),
            (std::vector<std::string>{"Stop ok", "Stop ok"}));
  EXPECT_EQ(cycle(), std::make_pair(0, 0));  // the zero command takes effect at once
  EXPECT_EQ(cycle(), std::make_pair(0, 0));  // and stays

  EXPECT_EQ(callFromOutside("BumpProv", "BumpPendrake", {"Go"}), std::vector<std::string>{"Go ok"});
  harness().step(c, 3);
  EXPECT_EQ(commands().back(), std::make_pair(0, 0));  // Go on the bumper port changes nothing

  // A GUI Go releases the latch; the zero targets go through the limiter,
  // which still remembers 10 rad/s.
  EXPECT_EQ(callFromOutside("MarquelGUIProv", "MarquelGUIPendrake", {"Go"}), std::vector<std::string>{"Go ok"});
  logs->clear();
  EXPECT_EQ(cycle(), std::make_pair(3541, 3541));
  EXPECT_EQ(messages(RTC::Logger::INFO)[2], "Limitation No.0 :WheelAngularVel [0.000000] -> [4.200000]");
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));  // moving again

  // Operations the interface does not define are refused by the ORB.
  EXPECT_EQ(callFromOutside("MarquelGUIProv", "MarquelGUIPendrake", {"Halt"}),
            std::vector<std::string>{"Halt BAD_OPERATION"});
  EXPECT_EQ(cycle(), std::make_pair(4215, 4215));
}

TEST_F(DravoneService, ABumperStopLastsOneCycleWhileSamplesKeepArriving) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  bump->Stop();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(0, 0));  // the stop wins over the sample of its cycle
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  gui->Stop();
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
  EXPECT_EQ(cycle(), std::make_pair(0, 0));
}

TEST_F(DravoneService, GuiStopAndGoInOneCycleComputeFromZeroTargets) {
  start();
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
  gui->Stop();
  gui->Go();
  EXPECT_EQ(cycle(), std::make_pair(0, 0));  // computed: 5.0 -> 0 is within one step
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
}

TEST_F(DravoneService, AStopWhileInactiveTakesEffectInTheFirstCycleAfterActivation) {
  start(false);
  bump->Stop();
  ASSERT_EQ(harness().activate(c), RTC::RTC_OK);
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(0, 0));
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(4215, 4215));
}

TEST_F(DravoneService, ARequestWaitsWhileTheControllerIsNotReady) {
  start();
  svm_testing::injectFault(svm_testing::Call::GetPosit, 1);
  harness().step(c);  // the read fails
  gui->Stop();
  harness().step(c, 2);  // device error: nothing taken
  harness().deactivate(c);
  harness().activate(c);
  EXPECT_EQ(cycle(0.5, 0.0), std::make_pair(0, 0));  // the stop was still pending
}

TEST_F(DravoneService, BothPortsAdvertiseTheInterface) {
  start();
  for (const char* port : {"BumpProv", "MarquelGUIProv"}) {
    const auto& p = c->findServicePort(port)->providers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].object->_is_a("IDL:Pendrake:1.0")) << port;
  }
}

}  // namespace
}  // namespace dravone_test
