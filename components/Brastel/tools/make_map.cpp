// Draws the floor plan that the display uses as its map picture and writes
// it as a JPEG:  brastel_make_map OUTPUT.jpg
//
// The plan is laid out in world metres and placed on the picture with the
// display's own origin pixel and scale, so the two always agree. The
// picture reaches x = 8 m on the right and y = -6 m at the bottom; with the
// origin at pixel (271, 229) its left and top edges lie at x = -3.58 m and
// y = 3.02 m.
#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "map_geometry.h"

namespace {

const cv::Scalar kFloor(226, 233, 238);
const cv::Scalar kWall(48, 48, 48);
constexpr int kWallPixels = 6;

cv::Point pixel(double x, double y) {
  cv::Point p;
  brastel::world_to_pixel(x, y, &p);
  return p;
}

void wall(cv::Mat& img, double x0, double y0, double x1, double y1) {
  cv::line(img, pixel(x0, y0), pixel(x1, y1), kWall, kWallPixels, cv::LINE_8);
}

// A horizontal wall at y from x0 to x1 with door openings [from, to].
void wallWithDoors(cv::Mat& img, double y, double x0, double x1, const std::vector<std::pair<double, double>>& doors) {
  double x = x0;
  for (const auto& door : doors) {
    wall(img, x, y, door.first, y);
    x = door.second;
  }
  wall(img, x, y, x1, y);
}

}  // namespace

int main(int argc, char** argv) {
  const char kUsage[] = "usage: brastel_make_map OUTPUT.jpg\n  writes the display's map picture to OUTPUT.jpg\n";
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option it does not know is never taken for the output file's name.
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2) std::fprintf(stderr, "brastel_make_map: unknown argument \"%s\"\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  const double right = 8.0, bottom = -6.0;
  const cv::Point corner = pixel(right, bottom);
  cv::Mat img(corner.y + 1, corner.x + 1, CV_8UC3, kFloor);

  // Outer walls.
  const double left = -3.45, top = 2.9, east = 7.85, south = -5.85;
  wall(img, left, top, east, top);
  wall(img, left, south, east, south);
  wall(img, left, top, left, south);
  wall(img, east, top, east, south);

  // The corridor runs east-west through the origin, between y = -0.9 and
  // 0.9; the doors sit where the sample route graph leaves the corridor
  // (x = -3, 1 and 5), plus one into the north-east room.
  wallWithDoors(img, 0.9, left, east, {{0.55, 1.45}, {4.3, 5.2}});
  wallWithDoors(img, -0.9, left, east, {{-3.3, -2.5}, {1.0, 1.9}, {4.55, 5.45}});

  // Two rooms north of the corridor, three south of it.
  wall(img, 2.5, 0.9, 2.5, top);
  wall(img, -0.5, -0.9, -0.5, south);
  wall(img, 3.5, -0.9, 3.5, south);

  const std::vector<int> jpeg = {cv::IMWRITE_JPEG_QUALITY, 95};
  if (!cv::imwrite(argv[1], img, jpeg)) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
