// Test helpers: a throwaway directory, whole-file reads and writes, and the running platform's
// path of the product executable.
#pragma once

#include <string>
#include <string_view>

namespace orvel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

std::string readAll(const std::string& path);
void writeAll(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
void makeDir(const std::string& path);
// Removes a file or a whole folder; nothing there is fine.
void removeAll(const std::string& path);
// Names in the directory, sorted.
std::string listDir(const std::string& path);

// The product executable under test (ORVEL_TEST_EXE, set by the test runner).
std::string productExe();

// A file of the source folder, by its path inside it (ORVEL_SOURCE_DIR, set by the test runner: a
// path compiled in would differ between two clones, and the compiler cache could serve neither).
std::string sourcePath(std::string_view relative);

}  // namespace orvel::test
