// A remote sample that claims 2^30 doubles in a few bytes. The middleware's
// decoding relies on omniORB's check of a sequence count against the bytes
// left, which multiplies count and element size in 32 bits: 2^30 * 8 wraps
// to 0 and passes, and the sequence allocates 8 GiB. The sound behaviour is
// a refused, counted sample. Found by fuzz/cdr_inport; the decoding now
// bounds the count itself (middleware/include/rtc/Cdr.h).
//
// The delivery runs in a child with its address space limited to 1 GiB, so
// that the fault shows as a failed child rather than as a machine out of
// memory. (Not under AddressSanitizer, which needs far more address space.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "BasicTypes.hh"
#include "rtc/Cdr.h"
#include "rtc/InPort.h"

#if defined(__SANITIZE_ADDRESS__)
#define RTC_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTC_UNDER_ASAN 1
#endif
#endif

namespace {

// tm {0, 0}, then the count 2^30 (little-endian) and nothing else.
std::vector<uint8_t> claimingGigabytes() { return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}; }

}  // namespace

TEST(CdrCounts, ASampleClaimingGigabytesIsRefusedAndCounted) {
#ifdef RTC_UNDER_ASAN
  GTEST_SKIP() << "needs a limited address space";
#else
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{1ul << 30, 1ul << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    RTC::TimedDoubleSeq value;
    RTC::InPort<RTC::TimedDoubleSeq> port("in", value);
    const std::vector<uint8_t> bytes = claimingGigabytes();
    bool accepted = true;
    try {
      accepted = port.sink()->deliverEncoded(bytes.data(), bytes.size(), true);
    } catch (...) {
      ::_exit(3);  // an exception escaped the delivery
    }
    ::_exit(!accepted && port.decodeFailureCount() == 1 && port.unreadCount() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: an exception escaped; 1: the sample was taken";
#endif
}
