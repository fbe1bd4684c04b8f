/*
 * Looks up paths and counts the segments of plot text.
 */
#include "test_support.h"

#include <filesystem>

bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

int countSegments(const std::string& text) {
  int segments = 0;
  // Skipping both newlines makes "\n\n\n" count once; text after the last pair is not counted.
  for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++segments;
  return segments;
}
