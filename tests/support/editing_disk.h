// The disk of the system, except that the nth read of one file first lets "another program"
// replace that file's content: an edit made between two reads of an operation.
#pragma once

#include <string>
#include <utility>

#include "support/pass_through_disk.h"
#include "support/temp_dir.h"

namespace orvel::test {

class EditingDisk final : public PassThroughDisk {
 public:
  // `path` may be set later, once the test has made the file.
  EditingDisk(std::string path, int nthRead, std::string newBytes)
      : PassThroughDisk(platform::systemDisk()), path(std::move(path)), nth_(nthRead), bytes_(std::move(newBytes)) {}
  Result<std::string> readFile(const std::string& p, std::size_t limit) override {
    if (p == path && ++reads_ == nth_) writeAll(p, bytes_);
    return inner().readFile(p, limit);
  }
  std::string path;

 private:
  int nth_;
  int reads_ = 0;
  std::string bytes_;
};

}  // namespace orvel::test
