/*
 * Runs the scan source as a program, through the middleware's component runner.
 */
#include "ScanSource.h"
#include "rtc/ComponentProgram.h"

int main(int argc, char** argv) { return RTC::runComponentProgram(argc, argv, ScanSourceInit, "ScanSource"); }
