// A serial device unplugged under a running program: the serial bridge,
// loaded as a module into a manager on its periodic execution context,
// takes the hang-up as an error of its own (it goes to its error state and
// closes the device), and the process neither dies nor hangs: it stops on
// SIGTERM as usual. The unit-level cases (reads, writes and the bridge's
// cycle on a hung-up device) are in lib/serial and components/Corbelin.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "PseudoTerminal.h"
#include "rtc/testing/Process.h"

using RTC::testing::Process;
using serial_testing::PseudoTerminal;

namespace {

std::string build(const std::string& rel) { return RTC::testing::buildDir() + "/" + rel; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string linkOf(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// Whether the program `pid` (once it runs the manager: until the exec the
// child still has the test's own descriptors) holds a descriptor on `path`.
bool holds(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string exe = linkOf(proc + "/exe");
  if (exe.size() < 11 || exe.compare(exe.size() - 11, 11, "rtc-manager") != 0) return false;
  const std::string dir = proc + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d))
    if (linkOf(dir + "/" + e->d_name) == path) found = true;
  ::closedir(d);
  return found;
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    ::usleep(50000);
  }
  return false;
}

}  // namespace

TEST(SerialUnplugged, TheBridgeGoesToErrorAndTheProgramStillStopsCleanly) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const std::string err = ::testing::TempDir() + "/serial_unplugged.err";
  Process p({build("bin/rtc-manager"), "-o", "manager.modules.load_path:" + build("modules"), "-o",
             "manager.modules.preload:Corbelin", "-o", "manager.components.precreate:Corbelin", "-o",
             "component.Corbelin0.conf.default.filename:" + pty.slavePath(), "-o",
             "component.Corbelin0.conf.default.packet_size:4", "-o", "manager.components.activate:all", "-o",
             "exec_cxt.periodic.rate:200"},
            err);
  const std::string device = pty.slavePath();
  ASSERT_TRUE(eventually([&] { return holds(p.pid(), device); })) << readFile(err);
  ASSERT_TRUE(pty.send(serial_testing::sequence(8), 0));

  pty.closeMaster();
  EXPECT_TRUE(eventually([&] {
    return readFile(err).find("the component goes to its error state") != std::string::npos;
  })) << readFile(err);
  EXPECT_TRUE(eventually([&] { return !holds(p.pid(), device); })) << "the device stays open";

  p.signal(SIGTERM);
  const int status = p.wait(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
