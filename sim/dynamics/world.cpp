/*
 * Turns a text into wall segments and finds where a ray first meets one. Parsing cuts the text
 * into items and reads them in turn; the first bad item ends it with an error, so a caller never
 * gets half a world.
 */
#include "world.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

bool parse_number(const std::string& token, double* value) {
  // strtod sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(token.c_str(), &end);
  if (end == token.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

RTC::Result<> parse_item(const std::string& item, World* world) {
  std::istringstream in(item);
  std::string kind;
  if (!(in >> kind)) return {};  // empty item
  if (kind != "wall" && kind != "box") return RTC::Error{"unknown kind \"" + kind + "\" (wall or box)"};
  std::vector<double> v;
  for (std::string token; in >> token;) {
    double x;
    if (!parse_number(token, &x)) return RTC::Error{"\"" + token + "\" is not a finite number"};
    v.push_back(x);
  }
  if (v.size() != 4) return RTC::Error{kind + " takes 4 numbers, not " + std::to_string(v.size())};
  if (kind == "wall") {
    world->walls.push_back(Segment{v[0], v[1], v[2], v[3]});
  } else {
    world->walls.push_back(Segment{v[0], v[1], v[2], v[1]});
    world->walls.push_back(Segment{v[2], v[1], v[2], v[3]});
    world->walls.push_back(Segment{v[2], v[3], v[0], v[3]});
    world->walls.push_back(Segment{v[0], v[3], v[0], v[1]});
  }
  return {};
}

}  // namespace

RTC::Result<World> parse_world(const std::string& text) {
  World parsed;
  std::string item;
  int number = 0;
  // Runs one position past the end, so that the last item is closed without a separator. Blank
  // items are counted too, which keeps the number in the error equal to the item's place in the
  // text.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';' && text[i] != '\n') {
      item += text[i];
      continue;
    }
    ++number;
    if (auto added = parse_item(item, &parsed); !added)
      return RTC::Error{"world item " + std::to_string(number) + " \"" + item + "\": " + added.error()};
    item.clear();
  }
  return parsed;
}

double ray_distance(const World& world, double x, double y, double angle) {
  const double dx = std::cos(angle), dy = std::sin(angle);
  double nearest = -1;
  for (const Segment& s : world.walls) {
    const double ex = s.x2 - s.x1, ey = s.y2 - s.y1;
    const double denom = dx * ey - dy * ex;
    if (std::fabs(denom) < 1e-12) continue;  // parallel: grazing walls are not seen
    const double px = s.x1 - x, py = s.y1 - y;
    // Solves position + t * direction = wall start + u * wall vector. From (0, 0) at angle 0, a
    // wall from (1, -1) to (1, 1) gives denom 2, t = 2 / 2 = 1 and u = 1 / 2, its middle.
    const double t = (px * ey - py * ex) / denom;  // along the ray
    const double u = (px * dy - py * dx) / denom;  // along the wall
    if (t < 0 || u < 0 || u > 1) continue;
    if (nearest < 0 || t < nearest) nearest = t;
  }
  return nearest;
}

}  // namespace sim
