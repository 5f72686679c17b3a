// Process environment, executable path, random numbers and standard streams.
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace orvel::platform {

using win::fromWide;
using win::toWide;

std::optional<std::string> getEnv(const std::string& name) {
  auto w = toWide(name);
  if (!w) return std::nullopt;
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(w->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return fromWide(buf);
    }
    buf.resize(n);
  }
}

Result<std::string> userHome() {
  if (auto home = getEnv("USERPROFILE"); home && !home->empty()) return *home;
  return Error("user home directory unknown");
}

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return win::windowsError("GetModuleFileName", "", GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      return fromWide(buf);
    }
    if (buf.size() >= 32768) return win::windowsError("GetModuleFileName", "", ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> expandEnvironment(std::string_view text) {
  auto w = toWide(text);
  if (!w) return Error::context("expand", w.error());
  std::wstring buf(kMaxExpandedUnits, L'\0');
  const DWORD n = ExpandEnvironmentStringsW(w->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0) return win::windowsError("ExpandEnvironmentStrings", "", GetLastError());
  // n counts the terminating NUL; more than the buffer means the result did not fit.
  if (n > buf.size()) {
    return Error::system("ExpandEnvironmentStrings: the expanded text needs " + std::to_string(n) +
                             " UTF-16 units, more than " + std::to_string(kMaxExpandedUnits),
                         false);
  }
  buf.resize(n - 1);
  return fromWide(buf);
}

Result<std::string> randomBytes(std::size_t count) {
  std::string out(count, '\0');
  const NTSTATUS rc = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(count),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (rc != 0) return Error::system("BCryptGenRandom failed (status " + std::to_string(static_cast<long>(rc)) + ")", false);
  return out;
}

void initProcess() {
  // Never let Windows show an error dialog on behalf of a process that nobody may be watching.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

namespace {
void writeAll(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;  // started without that stream
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}
}  // namespace

void writeStdout(std::string_view bytes) { writeAll(STD_OUTPUT_HANDLE, bytes); }
void writeStderr(std::string_view bytes) { writeAll(STD_ERROR_HANDLE, bytes); }

Result<std::string> readStdin(std::size_t limit) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Error("无法读取标准输入");
  std::string data;
  char buf[4096];
  while (data.size() < limit) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, limit - data.size()));
    if (!ReadFile(h, buf, want, &got, nullptr)) {
      const DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;
      return Error("无法读取标准输入");
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

}  // namespace orvel::platform
