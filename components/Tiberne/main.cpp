#include "Tiberne.h"
#include "rtc/ComponentProgram.h"

int main(int argc, char** argv) { return RTC::runComponentProgram(argc, argv, TiberneInit, "Tiberne"); }
