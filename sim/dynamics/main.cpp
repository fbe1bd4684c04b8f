/*
 * Runs the RobotDynamics component as a program of its own.
 */
#include "RobotDynamics.h"
#include "rtc/ComponentProgram.h"

int main(int argc, char** argv) { return RTC::runComponentProgram(argc, argv, RobotDynamicsInit, "RobotDynamics"); }
