// A monotonic clock that runs at another rate and reads another offset, for
// a program started with this library in LD_PRELOAD: as a process on
// another host sees its own clock.
//   RTC_TEST_CLOCK_RATE       the clock's rate against the real one (0.999: 0.1 % slow)
//   RTC_TEST_CLOCK_OFFSET_NS  what it reads more than the real one
// From the moment the library is first used, CLOCK_MONOTONIC reads
//   origin + (real - origin) * rate + offset,
// and every wait until a CLOCK_MONOTONIC time (clock_nanosleep with
// TIMER_ABSTIME, pthread_cond_clockwait: what std::chrono::steady_clock's
// waits use) waits until the real time at which the shifted clock reads it,
// so that the program keeps its own periods by its own clock, as it would
// on that host. Waits for a duration take real time, as anywhere.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

using GetTime = int (*)(clockid_t, struct timespec*);
using NanoSleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
using ClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);

struct Shim {
  GetTime getTime = nullptr;
  NanoSleep nanoSleep = nullptr;
  ClockWait clockWait = nullptr;
  double rate = 1.0;
  long double offsetNs = 0;
  long double originNs = 0;
};

Shim shim;
pthread_once_t once = PTHREAD_ONCE_INIT;

long double toNs(const timespec& t) { return static_cast<long double>(t.tv_sec) * 1e9L + t.tv_nsec; }

timespec fromNs(long double ns) {
  if (ns < 0) ns = 0;
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1e9L);
  t.tv_nsec = static_cast<long>(ns - static_cast<long double>(t.tv_sec) * 1e9L);
  if (t.tv_nsec >= 1000000000L) {
    ++t.tv_sec;
    t.tv_nsec -= 1000000000L;
  } else if (t.tv_nsec < 0) {
    t.tv_nsec = 0;
  }
  return t;
}

void setUp() {
  shim.getTime = reinterpret_cast<GetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  shim.nanoSleep = reinterpret_cast<NanoSleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  shim.clockWait = reinterpret_cast<ClockWait>(dlsym(RTLD_NEXT, "pthread_cond_clockwait"));
  if (const char* rate = std::getenv("RTC_TEST_CLOCK_RATE")) {
    const double r = std::strtod(rate, nullptr);
    if (r > 0 && std::isfinite(r)) shim.rate = r;
  }
  if (const char* offset = std::getenv("RTC_TEST_CLOCK_OFFSET_NS")) shim.offsetNs = std::strtoll(offset, nullptr, 10);
  timespec now{};
  shim.getTime(CLOCK_MONOTONIC, &now);
  shim.originNs = toNs(now);
}

Shim& ready() {
  pthread_once(&once, setUp);
  return shim;
}

long double shifted(long double realNs) { return shim.originNs + (realNs - shim.originNs) * shim.rate + shim.offsetNs; }

long double real(long double shiftedNs) {
  return shim.originNs + (shiftedNs - shim.offsetNs - shim.originNs) / shim.rate;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, struct timespec* t) {
  Shim& s = ready();
  const int rc = s.getTime(clock, t);
  if (rc == 0 && clock == CLOCK_MONOTONIC) *t = fromNs(shifted(toNs(*t)));
  return rc;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain) {
  Shim& s = ready();
  if (clock == CLOCK_MONOTONIC && (flags & TIMER_ABSTIME) != 0) {
    const timespec until = fromNs(real(toNs(*request)));
    return s.nanoSleep(clock, flags, &until, remain);
  }
  return s.nanoSleep(clock, flags, request, remain);
}

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* until) {
  Shim& s = ready();
  if (clock == CLOCK_MONOTONIC) {
    const timespec realUntil = fromNs(real(toNs(*until)));
    return s.clockWait(cond, mutex, clock, &realUntil);
  }
  return s.clockWait(cond, mutex, clock, until);
}

}  // extern "C"
