// The deployed map picture as the display decodes it, for tests.
#pragma once

#include <string>

#include <opencv2/imgcodecs.hpp>

namespace brastel_test {

// BRASTEL_DEPLOY_DIR is the source tree's deploy/ folder, set by the build.
inline std::string deployedMapPath() { return std::string(BRASTEL_DEPLOY_DIR) + "/509map.jpg"; }

inline cv::Mat decodedMap() { return cv::imread(deployedMapPath(), cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION); }

}  // namespace brastel_test
