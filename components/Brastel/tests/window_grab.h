// What an X display shows, for tests: a window's contents and where a
// picture appears in them.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace brastel_test {

// The contents of the top-level window titled `title` on `display`, as a
// BGR image; empty when there is no such window (yet).
cv::Mat grabWindow(const std::string& display, const std::string& title);

// Where `part` appears exactly inside `image`; (-1, -1) when nowhere.
cv::Point locate(const cv::Mat& image, const cv::Mat& part);

}  // namespace brastel_test
