// The stand-in's Task Scheduler: it recognises the monitor task's register, check and remove
// scripts by their content and keeps a registered task as DIR/NAME.json.
#pragma once

#include <optional>
#include <string>

namespace orvel::standin {

struct Answer {
  std::string out;
  int exitCode = 0;
  std::string err;
};

// The answer to a monitor-task script, or nullopt when the script is none of them.
std::optional<Answer> taskScheduler(const std::string& dir, const std::string& script);

}  // namespace orvel::standin
