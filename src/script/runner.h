// The one way the system runs a script: operations are handed a runner, the product's runs
// PowerShell (powershell.h), tests hand in their own.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace orvel::script {

class Runner {
 public:
  virtual ~Runner() = default;
  // Runs the script (UTF-8) and gives what it printed; an error when it could not run or ended
  // with a non-zero exit code.
  virtual Result<std::string> run(std::string_view script) = 0;
};

// The runner that starts powershell.exe from the search path (ps::powershell).
Runner& powershellRunner();

}  // namespace orvel::script
