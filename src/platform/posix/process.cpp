// Starts a program from the search path with its output collected: the stand-in for the Windows
// runner, with the same search rule and the same command-line limit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "platform/command_line.h"
#include "platform/native.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"
#include "platform/posix/fd.h"
#include "platform/process.h"

extern char** environ;

namespace orvel::platform {
namespace {

// Reads the child's output until the pipe ends, then waits for the child's exit.
Result<Finished> collect(const posix::Fd& reader, pid_t pid, const std::string& found) {
  Finished done;
  std::array<char, 65536> buf;
  for (;;) {
    const ssize_t n = ::read(reader.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done.out.append(buf.data(), static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return posix::errnoError("wait", found);
  }
  if (WIFSIGNALED(status)) return Error(found + " terminated by signal " + std::to_string(WTERMSIG(status)));
  done.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
  return done;
}

}  // namespace

bool native::isProgramFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<Finished> runHidden(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.find('/') != std::string::npos || posix::hasNul(program)) {
    return Error("not a bare program name: " + program);
  }
  for (const auto& a : args) {
    if (posix::hasNul(a)) return posix::nulError("start");
  }
  const auto found = findOnPath(program);
  if (!found) return Error::system(program + " not found on the search path", true);

  const std::size_t length = utf16Length(commandLine(*found, args));
  if (length > kMaxCommandLine) {
    return Error("command line too long for Windows: " + std::to_string(length) + " characters, at most " +
                 std::to_string(kMaxCommandLine) + "; " + program + " not started");
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return posix::errnoError("pipe", "");
  posix::Fd reader(ends[0]);
  posix::Fd writer(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Release freeActions([&actions] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(found->c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, found->c_str(), &actions, nullptr, argv.data(), environ);
  if (rc != 0) return posix::errnoError("start", *found, rc);
  writer.reset();
  return collect(reader, pid, *found);
}

}  // namespace orvel::platform
