// Position display: draws the robot's trail and current pose on the map
// picture and shows it in the window "Display".
#pragma once

#include <opencv2/core.hpp>

#include "Quandrel.hh"
#include "map_window.h"
#include "rtc/Component.h"
#include "rtc/Declaration.h"

class Brastel : public RTC::DataFlowComponentBase {
 public:
  explicit Brastel(RTC::Manager* manager);
  ~Brastel() override = default;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onShutdown(RTC::UniqueId ec_id) override;

  // For inspection (tests, tools).
  const cv::Mat& trailImage() const { return m_trailImage; }
  const cv::Mat& frameImage() const { return m_frameImage; }
  bool windowOpen() const { return m_window.isOpen(); }

  // Profile, ports and parameters, each said once.
  static const RTC::Declaration<Brastel>& declaration();

 private:
  Kesh::TimedPose2D m_position;
  RTC::InPort<Kesh::TimedPose2D> m_positionIn;
  cv::Mat m_mapImage;
  cv::Mat m_trailImage;  // never cleared: every dot since start-up
  cv::Mat m_frameImage;  // the trail plus this cycle's marker
  // Opened, drawn into and closed on the execution-context thread only.
  brastel::MapWindow m_window;
  // Whether the last pose read could be drawn; a bad pose is reported once.
  bool m_poseDrawable = true;
};

extern "C" {
void BrastelInit(RTC::Manager* manager);
}
