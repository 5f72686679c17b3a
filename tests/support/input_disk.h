// A disk for fuzz targets: every read gives the fuzz input as the one file there is; anything else
// a target might do to a disk is a fault of the target and stops it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace orvel::test {

class InputDisk final : public platform::Disk {
 public:
  explicit InputDisk(std::string_view bytes) : bytes_(bytes) {}
  Result<platform::FileKind> examine(const std::string&) override { return platform::FileKind::regular; }
  Result<std::string> readFile(const std::string&, std::size_t limit) override {
    return std::string(bytes_.substr(0, limit));
  }
  Result<std::unique_ptr<platform::NewFile>> createExclusive(const std::string&) override { std::abort(); }
  Status replaceFile(const std::string&, const std::string&) override { std::abort(); }
  Status removeFile(const std::string&) override { std::abort(); }
  Status createDirectories(const std::string&) override { std::abort(); }
  Result<std::vector<platform::DirEntry>> listDirectory(const std::string&) override { std::abort(); }
  Result<std::unique_ptr<platform::OpenFile>> openRead(const std::string&) override { std::abort(); }
  Status protectDir(const std::string&) override { std::abort(); }
  Result<platform::Release> lockFile(const std::string&) override { std::abort(); }

 private:
  std::string_view bytes_;
};

}  // namespace orvel::test
