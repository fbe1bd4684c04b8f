/*
 * Test helpers that hold the process in a fresh temporary folder while a guard object lives, and
 * that read, write and inspect files by name. The working directory belongs to the whole process,
 * so nested guards must end in reverse order of creation.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScopedWorkDir::ScopedWorkDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
  previous_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "quessa_test.XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScopedWorkDir::~ScopedWorkDir() {
  // The folder is left before it is removed; if the way back fails, it stays on disk.
  if (chdir(previous_.c_str()) != 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void writeFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

int countSegments(const std::string& text) {
  int segments = 0;
  // Stepping by 2 keeps matches apart, so three newlines in a row count once.
  for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++segments;
  return segments;
}
