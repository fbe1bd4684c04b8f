#include "Lateness.h"

#include <algorithm>
#include <climits>

namespace RTC {

bool Lateness::late(int64_t arrivedNs, int64_t sentNs) {
  const Wide delay = static_cast<Wide>(arrivedNs) - sentNs;
  if (!seen_) {
    seen_ = true;
    base_ = delay;
    lastSentNs_ = sentNs;
    lastExcessNs_ = 0;
    return false;
  }
  // Only the writer's time that passed counts: a send time before the
  // latest (calls of one writer served out of order) allows nothing more.
  const Wide passed = static_cast<Wide>(sentNs) - lastSentNs_;
  const Wide base = base_ + (passed > 0 ? passed / kDriftDivisor : 0);
  lastSentNs_ = std::max(lastSentNs_, sentNs);
  const Wide excess = delay - base;
  lastExcessNs_ = static_cast<int64_t>(std::clamp<Wide>(excess, INT64_MIN, INT64_MAX));
  const bool isLate = excess > timeoutNs_;
  base_ = isLate ? delay : std::min(base, delay);
  return isLate;
}

}  // namespace RTC
