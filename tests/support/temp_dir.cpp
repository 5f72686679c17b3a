#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/paths.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace orvel::test {

namespace {
fs::path native(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path candidate = base / ("orvel-test-" + std::to_string(platform::randomNumber().value() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = paths::clean(utf8(candidate));
      return;
    }
    if (ec && ec != std::errc::file_exists) throw std::runtime_error("cannot create a temporary directory");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests leave read-only or locked-down folders behind).
  for (auto it = fs::recursive_directory_iterator(native(path_), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(native(path_), ec);
}

std::string TempDir::operator/(std::string_view name) const { return paths::join(path_, name); }

std::string readAll(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, std::string_view bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(native(path), ec));
}

void makeDir(const std::string& path) { fs::create_directories(native(path)); }

void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(native(path), ec);
}

std::string listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(native(path), ec)) names.push_back(utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string productExe() {
  auto exe = platform::getEnv("ORVEL_TEST_EXE");
  if (!exe || exe->empty()) throw std::runtime_error("ORVEL_TEST_EXE is not set");
  return *exe;
}

std::string sourcePath(std::string_view relative) {
  auto dir = platform::getEnv("ORVEL_SOURCE_DIR");
  if (!dir || dir->empty()) throw std::runtime_error("ORVEL_SOURCE_DIR is not set");
  return *dir + "/" + std::string(relative);
}

}  // namespace orvel::test

#include "support/links.h"
#include "support/process.h"

namespace orvel::test {

std::string linkFixture() {
  auto dir = platform::getEnv("ORVEL_TEST_LINKS");
  return dir ? hostPath(*dir) : std::string();
}

}  // namespace orvel::test
