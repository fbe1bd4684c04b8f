// The program form of a component, the same for every component:
//
//   int main(int argc, char** argv) { return RTC::runComponentProgram(argc, argv, DravoneInit, "Dravone"); }
#pragma once

#include "rtc/Manager.h"

namespace RTC {

// Configures the process-wide manager from the command line (which it
// takes whole), registers the component's factory with `componentInit`,
// creates the component `implementationId`, then activates the manager and
// runs it until shutdown. Returns the program's exit status: 0 after an
// orderly shutdown (or -h); 2 for a bad command line, after init said why;
// 1 when the component cannot be created, after one line on standard
// error, "<program>: cannot create <instance>: <why>".
int runComponentProgram(int argc, char** argv, ModuleInitProc componentInit, const char* implementationId);

}  // namespace RTC
