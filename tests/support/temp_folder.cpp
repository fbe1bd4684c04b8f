/*
 * Makes uniquely named folders for tests and removes them on destruction, optionally making one
 * the working directory meanwhile. That directory belongs to the whole process, so it affects
 * every thread.
 */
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
  // mkdtemp needs the six X's at the end and overwrites them in place, so the string must be
  // writable and afterwards holds the real path.
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  m_path = pattern;
}

TempFolder::~TempFolder() {
  if (m_kept) return;
  // A test may have taken its own rights away to provoke a failure.
  std::error_code ignored;
  // Error codes instead of exceptions keep the destructor from throwing.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(m_path, ignored);
}

namespace {
std::string currentDirectory() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) throw std::runtime_error("cannot read the working directory: " + error.message());
  return here.string();
}
}  // namespace

// The folder is made first; if a later step throws, the finished member's destructor removes it
// again.
WorkingFolder::WorkingFolder(const std::string& prefix) : m_folder(prefix), m_previous(currentDirectory()) {
  if (::chdir(m_folder.path().c_str()) != 0) throw std::runtime_error("cannot enter " + m_folder.path());
}

// This body runs before m_folder is destroyed, so the process has left the folder by then.
WorkingFolder::~WorkingFolder() {
  // Stay inside rather than remove the folder under our feet.
  if (::chdir(m_previous.c_str()) != 0) m_folder.keep();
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
