// Starts a program from the search path with its output collected: the stand-in for the Windows
// runner, with the same search rule and the same command-line limit. The child never outlives this
// process: it is made to receive SIGKILL when its parent dies (PR_SET_PDEATHSIG), which holds
// however the parent ends, SIGKILL included.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>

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
  if (!found) return Error::systemNotFound(program + " not found on the search path");

  const std::size_t length = utf16Length(commandLine(*found, args));
  if (length > kMaxCommandLine) {
    return Error("command line too long for Windows: " + std::to_string(length) + " characters, at most " +
                 std::to_string(kMaxCommandLine) + "; " + program + " not started");
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return posix::errnoError("pipe", "");
  posix::Fd reader(ends[0]);
  posix::Fd writer(ends[1]);
  // Tells the parent why the child could not become the program: closed unread on a good exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return posix::errnoError("pipe", "");
  posix::Fd failureReader(report[0]);
  posix::Fd failureWriter(report[1]);
  posix::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) return posix::errnoError("open", "/dev/null");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(found->c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return posix::errnoError("start", *found);
  if (pid == 0) {
    // The child: only calls that are safe after fork, up to the exec.
    int err = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    // The parent may have died before the request took effect: then nobody would send the signal.
    if (err == 0 && ::getppid() != parent) ::_exit(127);
    if (err == 0 && (::dup2(null.get(), 0) < 0 || ::dup2(writer.get(), 1) < 0 || ::dup2(null.get(), 2) < 0)) err = errno;
    if (err == 0) {
      ::execve(found->c_str(), argv.data(), environ);
      err = errno;
    }
    (void)!::write(failureWriter.get(), &err, sizeof err);
    ::_exit(127);
  }
  writer.reset();
  failureWriter.reset();
  int err = 0;
  ssize_t n;
  while ((n = ::read(failureReader.get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return posix::errnoError("start", *found, err);
  }
  return collect(reader, pid, *found);
}

}  // namespace orvel::platform
