#include "support/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

TempFolder::TempFolder(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  if (kept_) return;
  // A test may have taken its own rights away to provoke a failure.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {
std::string currentDirectory() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) throw std::runtime_error("cannot read the working directory: " + error.message());
  return here.string();
}
}  // namespace

WorkingFolder::WorkingFolder(const std::string& prefix) : folder_(prefix), previous_(currentDirectory()) {
  if (::chdir(folder_.path().c_str()) != 0) throw std::runtime_error("cannot enter " + folder_.path());
}

WorkingFolder::~WorkingFolder() {
  // Stay inside rather than remove the folder under our feet.
  if (::chdir(previous_.c_str()) != 0) folder_.keep();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace support
