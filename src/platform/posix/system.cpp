// Process environment, executable path, random numbers and standard streams.
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace orvel::platform {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

Result<std::string> userHome() {
  // HOME plays the part of USERPROFILE: when it is missing the home is unknown, as on Windows.
  if (auto home = getEnv("HOME"); home && !home->empty()) return *home;
  return Error("user home directory unknown");
}

Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) {
    return posix::errnoError("readlink", "/proc/self/exe");
  }
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

Result<std::string> expandEnvironment(std::string_view text) {
  // The same rule as ExpandEnvironmentStrings: %NAME% is replaced when NAME is defined;
  // otherwise "%NAME%" stays as written and the scan goes on after it.
  if (text.find('\0') != std::string_view::npos) return posix::nulError("expand");
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const std::size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::string name(text.substr(i + 1, close - i - 1));
    const auto value = name.empty() ? std::nullopt : getEnv(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      out.append(text.substr(i, close - i + 1));
      i = close + 1;
    }
  }
  // The same bound as the Windows buffer: the result and its terminating NUL in UTF-16 units.
  if (utf16Length(out) + 1 > kMaxExpandedUnits) {
    return Error::system("expand: the expanded text is longer than " + std::to_string(kMaxExpandedUnits) +
                             " UTF-16 units",
                         false);
  }
  return out;
}

Result<std::string> randomBytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return posix::errnoError("getrandom", "");
    }
  }
  return out;
}

void initProcess() {}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

namespace {
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void writeStdout(std::string_view bytes) { writeAll(1, bytes); }
void writeStderr(std::string_view bytes) { writeAll(2, bytes); }

Result<std::string> readStdin(std::size_t limit) {
  std::string data;
  char buf[4096];
  while (data.size() < limit) {
    const ssize_t n = ::read(0, buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("无法读取标准输入");
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace orvel::platform
