#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/env.h"
#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orvel::test {
namespace {

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int in, int out, int err,
            const std::string& workDir) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

int openOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

}  // namespace

std::string hostPath(const std::string& path) { return path; }

bool processEnds(long long pid) {
  for (int i = 0; i < 2000; ++i) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // An orphan that nobody has reaped yet has ended all the same.
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X')) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Outcome runProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& input, const EnvChanges& env, const std::string& workDir) {
  TempDir io;
  writeAll(io / "in", input.value_or(""));
  const int in = input ? openOrThrow(io / "in", O_RDONLY) : openOrThrow("/dev/null", O_RDONLY);
  const int out = openOrThrow(io / "out", O_WRONLY | O_CREAT | O_TRUNC);
  const int err = openOrThrow(io / "err", O_WRONLY | O_CREAT | O_TRUNC);
  pid_t pid;
  {
    ScopedEnv scope;
    for (const auto& [name, value] : env) scope.set(name, value);
    pid = spawn(program, args, in, out, err, workDir);
  }
  ::close(in), ::close(out), ::close(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome o;
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = readAll(io / "out");
  o.err = readAll(io / "err");
  return o;
}

Background::Background(const std::string& program, const std::vector<std::string>& args, const std::string& outFile)
    : outFile_(outFile) {
  const int in = openOrThrow("/dev/null", O_RDONLY);
  const int out = openOrThrow(outFile, O_WRONLY | O_CREAT | O_TRUNC);
  pid_ = spawn(program, args, in, out, out, "");
  ::close(in), ::close(out);
}

Background::~Background() { kill(); }

bool Background::waitForOutput(const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (readAll(outFile_).find(text) != std::string::npos) return true;
    int status;
    if (pid_ && ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_)) {
      pid_ = 0;
      return readAll(outFile_).find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Background::kill() {
  if (!pid_) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  int status;
  ::waitpid(static_cast<pid_t>(pid_), &status, 0);
  pid_ = 0;
}

}  // namespace orvel::test
