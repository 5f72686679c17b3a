// A disk that hands every call to another one: tests derive from it and override only the calls
// they change (a fault at a chosen step, an edit made by another program between two reads).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace orvel::test {

class PassThroughDisk : public platform::Disk {
 public:
  explicit PassThroughDisk(platform::Disk& inner) : inner_(inner) {}
  Result<platform::FileKind> examine(const std::string& p) override { return inner_.examine(p); }
  Result<std::string> readFile(const std::string& p, std::size_t limit) override { return inner_.readFile(p, limit); }
  Result<std::unique_ptr<platform::NewFile>> createExclusive(const std::string& p) override {
    return inner_.createExclusive(p);
  }
  Status replaceFile(const std::string& a, const std::string& b) override { return inner_.replaceFile(a, b); }
  Status removeFile(const std::string& p) override { return inner_.removeFile(p); }
  Status createDirectories(const std::string& p) override { return inner_.createDirectories(p); }
  Result<std::vector<platform::DirEntry>> listDirectory(const std::string& p) override {
    return inner_.listDirectory(p);
  }
  Result<std::unique_ptr<platform::OpenFile>> openRead(const std::string& p) override { return inner_.openRead(p); }
  Status protectDir(const std::string& d) override { return inner_.protectDir(d); }
  Result<platform::Release> lockFile(const std::string& p) override { return inner_.lockFile(p); }

 protected:
  platform::Disk& inner() { return inner_; }

 private:
  platform::Disk& inner_;
};

}  // namespace orvel::test
