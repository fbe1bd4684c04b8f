// Temporary folders for tests: made fresh, removed with what they hold.
#pragma once

#include <string>

namespace support {

// A new, empty folder in the temporary directory ($TMPDIR, else /tmp)
// named "<prefix>XXXXXX"; removed with
// everything in it when this goes, unless kept.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  // `name` inside the folder.
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  // Leaves the folder in place (for a failed test's logs).
  void keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

// A TempFolder that is the working directory while this lives; the previous
// one is entered again before the folder goes.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& prefix = "test-");
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::string& path() const { return m_folder.path(); }
  std::string file(const std::string& name) const { return m_folder.file(name); }
  void keep() { m_folder.keep(); }

 private:
  TempFolder m_folder;
  std::string m_previous;
};

// Whole files, as bytes; a file that cannot be read gives "".
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

}  // namespace support
