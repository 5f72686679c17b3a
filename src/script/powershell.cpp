#include "script/powershell.h"

#include "platform/process.h"
#include "script/encoded_command.h"
#include "script/runner.h"

namespace orvel::ps {

Result<std::string> powershell(std::string_view script) {
  std::vector<std::string> args(std::begin(kArguments), std::end(kArguments));
  args.push_back(encodedCommand(script));
  auto done = platform::runHidden("powershell.exe", args);
  if (!done) return done.error();
  if (done->exitCode != 0) return Error("exit status " + std::to_string(done->exitCode));
  return std::move(done->out);
}

}  // namespace orvel::ps

namespace orvel::script {
namespace {

class PowerShellRunner final : public Runner {
 public:
  Result<std::string> run(std::string_view script) override { return ps::powershell(script); }
};

}  // namespace

Runner& powershellRunner() {
  static PowerShellRunner runner;
  return runner;
}

}  // namespace orvel::script
