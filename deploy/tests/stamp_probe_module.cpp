// A loadable test module: watches the stamped samples of the motor driver
// (wheel angles) and of odometry (pose) where they arrive, possibly on
// another host. Both are stamped with the writer's wall clock, which two
// hosts of the test share, so the age of a sample is the reader's wall
// clock at the read less its stamp. Reads at most one sample a cycle, as
// components do; on deactivation prints, per port, how many it read, how
// many were not later than the one before, and their ages.
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BasicTypes.hh"
#include "Quandrel.hh"
#include "rtc/Component.h"

namespace {

double wallClock() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return t.tv_sec + t.tv_usec * 1e-6;
}

struct Arrivals {
  long samples = 0;
  long notLater = 0;
  double lastStamp = 0;
  std::vector<double> ages;

  void take(double stamp) {
    if (samples > 0 && stamp <= lastStamp) ++notLater;
    lastStamp = stamp;
    ++samples;
    ages.push_back(wallClock() - stamp);
  }
  void report(const char* port) const {
    std::vector<double> sorted = ages;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? -1 : sorted[sorted.size() / 2];
    const double max = sorted.empty() ? -1 : sorted.back();
    std::printf("probe %s: %ld samples, %ld not later than the one before, age median %.4f s, max %.4f s\n", port,
                samples, notLater, median, max);
    std::fflush(stdout);
  }
};

class StampProbe : public RTC::DataFlowComponentBase {
 public:
  explicit StampProbe(RTC::Manager* m)
      : DataFlowComponentBase(m), m_wheelsIn("wheels", m_wheels), m_poseIn("pose", m_pose) {
    registerInPort("wheels", m_wheelsIn);
    registerInPort("pose", m_poseIn);
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    m_wheelArrivals = Arrivals();
    m_poseArrivals = Arrivals();
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (m_wheelsIn.isNew() && m_wheelsIn.read()) m_wheelArrivals.take(m_wheels.tm.sec + m_wheels.tm.nsec * 1e-9);
    if (m_poseIn.isNew() && m_poseIn.read()) m_poseArrivals.take(m_pose.tm.sec + m_pose.tm.nsec * 1e-9);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
    m_wheelArrivals.report("wheels");
    m_poseArrivals.report("pose");
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedDoubleSeq m_wheels;
  RTC::InPort<RTC::TimedDoubleSeq> m_wheelsIn;
  Kesh::TimedPose2D m_pose;
  RTC::InPort<Kesh::TimedPose2D> m_poseIn;
  Arrivals m_wheelArrivals;
  Arrivals m_poseArrivals;
};

const char* const profile[] = {"implementation_id", "StampProbe", "type_name", "StampProbe", "max_instance", "1", ""};

}  // namespace

extern "C" void StampProbeInit(RTC::Manager* m) {
  m->registerFactory(Skeln::Properties(profile), RTC::Create<StampProbe>, RTC::Delete<StampProbe>);
}
