/*
 * Builds the surroundings in which the motor driver's tests run and takes them down again. A
 * static object writes a shell script named setserial and points PATH at its folder before main
 * starts. The script works through files beside it: args receives its arguments, and die makes it
 * kill itself. Script and files outlast a single test, so SetUp puts them back to a known state
 * before each one. The remaining helpers turn the svm_testing call record and the captured log
 * into plain values to compare.
 */
#include "dravone_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dravone_test {

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Installed before main: PATH then holds only the fake.
struct FakeInstall {
  support::TempFolder folder{"dravone-bin-"};
  std::string dir = folder.path();
  FakeInstall() {
    const std::string script = dir + "/setserial";
    std::ofstream out(script);
    // The arguments are written before the die check, so a run that kills itself still leaves them
    // for lastArgs().
    out << "#!/bin/sh\n"
        << "printf '%s\\n' \"$@\" > '" << dir << "/args'\n"
        << "[ -e '" << dir << "/die' ] && kill -KILL $$\n"
        << "exit 3\n";
    out.close();
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", dir.c_str(), 1);
  }
};
FakeInstall fakeInstall;

}  // namespace

const std::string& FakeSetserial::dir() { return fakeInstall.dir; }
std::string FakeSetserial::argsFile() { return dir() + "/args"; }

std::vector<std::string> FakeSetserial::lastArgs() {
  std::vector<std::string> args;
  std::ifstream in(argsFile());
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

void FakeSetserial::forget() { std::remove(argsFile().c_str()); }

void FakeSetserial::dieBySignal(bool on) {
  const std::string marker = dir() + "/die";
  if (on) {
    std::ofstream(marker).close();
  } else {
    std::remove(marker.c_str());
  }
}

void FakeSetserial::uninstall(bool on) {
  const std::string installed = dir() + "/setserial";
  const std::string away = dir() + "/setserial.away";
  // The exists() checks make a repeated call harmless: SetUp and TearDown both pass false, usually
  // with nothing to move back.
  if (on && exists(installed)) std::rename(installed.c_str(), away.c_str());
  if (!on && exists(away)) std::rename(away.c_str(), installed.c_str());
}

void DravoneTest::SetUp() {
  svm_testing::reset();
  svm_testing::useSteppedClock();
  FakeSetserial::forget();
  FakeSetserial::dieBySignal(false);
  FakeSetserial::uninstall(false);
  device = folder.file("ttyFAKE0");
  support::writeFile(device, "");
  writeConf(keyLine(device));
  logs = std::make_unique<RTC::testing::LogCapture>();
}

void DravoneTest::TearDown() {
  // The harness goes first: its end shuts the component down, which still logs and calls the
  // controller, so the capture and the call record must outlive it.
  h.reset();
  logs.reset();
  FakeSetserial::dieBySignal(false);
  FakeSetserial::uninstall(false);
  svm_testing::reset();
}

RTC::DataFlowComponentBase* DravoneTest::create(const char* creation, bool withOrb) {
  h = std::make_unique<RTC::testing::Harness>();
  // With an ORB the service ports activate their servants as they register.
  if (withOrb) h->manager().getORB();
  c = h->create(DravoneInit, creation);
  return c;
}

std::vector<std::pair<int, int>> DravoneTest::commands() {
  std::vector<std::pair<int, int>> out;
  for (const auto& r : svm_testing::calls(svm_testing::Call::SetVeloc)) out.emplace_back(r.velocity[0], r.velocity[1]);
  return out;
}

std::vector<svm_testing::Call> DravoneTest::callKinds() {
  std::vector<svm_testing::Call> out;
  for (const auto& r : svm_testing::calls()) out.push_back(r.call);
  return out;
}

bool DravoneTest::logged(const std::string& text) const {
  const auto all = logs->messages();
  return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace dravone_test
