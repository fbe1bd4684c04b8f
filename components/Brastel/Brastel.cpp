/*
 * Loads the map picture once, then in each cycle reads the pose input, has draw_cycle update the
 * trail and frame images, and shows the frame in a window. An unreadable picture or an unreachable
 * display already fails onInitialize. Both images live as long as the component, so dots add up
 * across cycles and deactivations while the marker is redrawn. The window opens in the first
 * onExecute and closes in onShutdown.
 */
#include "Brastel.h"

#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "pose_drawing.h"

// Built on the first call and then kept, so BrastelInit can read the profile before a component
// exists and onInitialize registers ports from the same object.
const RTC::Declaration<Brastel>& Brastel::declaration() {
  static const RTC::Declaration<Brastel> d{{{"implementation_id", "Brastel"},
                                            {"type_name", "Brastel"},
                                            {"description", "${rtcParam.description}"},
                                            {"version", "1.0.0"},
                                            {"vendor", "Tolvane"},
                                            {"category", "example"},
                                            {"activity_type", "PERIODIC"},
                                            {"kind", "DataFlowComponent"},
                                            {"max_instance", "1"},
                                            {"language", "C++"},
                                            {"lang_type", "compile"}},
                                           {RTC::port<&Brastel::m_positionIn>("the robot pose to draw on the map")},
                                           {}};
  return d;
}

namespace {
const char* const kMapFile = "509map.jpg";
const char* const kWindowName = "Display";
constexpr int kEventWaitMs = 50;
}  // namespace

Brastel::Brastel(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_position(), m_positionIn("position", m_position), m_window(kWindowName) {}

RTC::ReturnCode_t Brastel::onInitialize() {
  declaration().registerPorts(*this);
  // Relative name: the picture comes from the working directory. The
  // picture's own orientation tag is ignored so that its pixels keep the
  // map's geometry.
  try {
    m_mapImage = cv::imread(kMapFile, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    // imread can throw or return an empty image; releasing here lets the single empty() test below
    // handle both.
    m_mapImage.release();
  }
  if (m_mapImage.empty()) {
    std::fprintf(stderr, "%s: LOAD ERROR\n", kMapFile);
    return failWith(std::string("cannot read the map picture ") + kMapFile + " in the working folder");
  }
  // Assigning a cv::Mat shares its pixels, so these must be clones: with one shared buffer the
  // markers would stay in the trail for good.
  m_trailImage = m_mapImage.clone();
  m_frameImage = m_mapImage.clone();
  // The window opens in the first cycle, on the thread that draws and
  // closes it; whether it can open at all is known now.
  const std::string reason = brastel::display_unavailable_reason();
  if (!reason.empty()) {
    return failWith(
        Skeln::sprintf("cannot open the window \"%s\": no display available (%s)", kWindowName, reason.c_str()));
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Brastel::onExecute(RTC::UniqueId) {
  // Without a new sample the last pose is drawn again.
  const bool fresh = m_positionIn.read();
  if (m_frameImage.empty()) return RTC::RTC_OK;  // no map: nothing to draw or show

  const RTC::Pose2D& pose = m_position.data;
  const bool drawn = brastel::draw_cycle(m_trailImage, m_frameImage, pose);
  // A run of bad poses gives one warning: the first clears m_poseDrawable, and the next usable
  // sample sets it again. Idle cycles redraw an old pose, so they neither warn nor change the
  // flag.
  if (fresh && !drawn && m_poseDrawable)
    m_log.warn("pose (%f, %f, %f) cannot be drawn; waiting for a usable one", pose.position.x, pose.position.y,
               pose.heading);
  if (fresh) m_poseDrawable = drawn;

  if (!m_window.isOpen()) {
    const RTC::Result<> opened = m_window.open();
    if (!opened) {
      m_log.error("cannot open the window \"%s\": %s", kWindowName, opened.error().c_str());
      return RTC::RTC_ERROR;
    }
  }
  // The window paints while its events are handled, so this wait is needed, and it can hold the
  // cycle for up to kEventWaitMs.
  const RTC::Result<> shown = m_window.show(m_frameImage, kEventWaitMs);
  if (!shown) {
    m_log.error("cannot show the window \"%s\": %s", kWindowName, shown.error().c_str());
    return RTC::RTC_ERROR;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Brastel::onShutdown(RTC::UniqueId) {
  m_window.close();
  return RTC::RTC_OK;
}

extern "C" {
void BrastelInit(RTC::Manager* manager) {
  manager->registerFactory(Brastel::declaration().profile(), RTC::Create<Brastel>, RTC::Delete<Brastel>);
}
}
