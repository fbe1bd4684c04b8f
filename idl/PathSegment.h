// Segment kinds carried in RTC::Path::type.
#pragma once

enum PathSegmentType : short {
  PATH_HOLD = 0,
  PATH_STOP = 1,
  PATH_LINE = 2,
  PATH_POINT = 3,
  PATH_CIRCLE = 4,
  PATH_SPIN = 5,
  PATH_VELOCITY = 6
};
