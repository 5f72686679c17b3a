// A disk on which the process "dies" at its nth write step: that step and everything after it
// fails, as if the program had been killed there. A write step is the creation of a file or the
// move that puts a written file in place.
#pragma once

#include <functional>

#include "platform/disk.h"
#include "support/pass_through_disk.h"

namespace orvel::test {

class CrashingDisk final : public test::PassThroughDisk {
 public:
  explicit CrashingDisk(int step) : PassThroughDisk(platform::systemDisk()), step_(step) {}
  // Runs instead of failing when the step comes (the real-process test stops there to be killed).
  std::function<void()> onCrash;
  bool crashed() const { return dead_; }

  Result<std::unique_ptr<platform::NewFile>> createExclusive(const std::string& p) override {
    if (dies()) return Error("killed");
    return inner().createExclusive(p);
  }
  Status replaceFile(const std::string& a, const std::string& b) override {
    if (dies()) return Error("killed");
    return inner().replaceFile(a, b);
  }
  Status removeFile(const std::string& p) override {
    if (dies()) return Error("killed");
    return inner().removeFile(p);
  }
  Result<std::string> readFile(const std::string& p, std::size_t limit) override {
    if (dead_) return Error("killed");
    return inner().readFile(p, limit);
  }

 private:
  bool dies() {
    if (!dead_ && ++seen_ == step_) {
      if (onCrash) onCrash();
      dead_ = true;
    }
    return dead_;
  }
  int step_;
  int seen_ = 0;
  bool dead_ = false;
};

}  // namespace orvel::test
