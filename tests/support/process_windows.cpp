#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/windows/wide.h"
#include "support/env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::test {
namespace {

std::wstring wide(const std::string& s) {
  auto w = platform::win::toWide(s);
  if (!w) throw std::runtime_error("bad text for a command line");
  return *w;
}

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
    if (i == arg.size()) {
      out.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(slashes, L'\\');
      out += arg[i];
    }
  }
  return out + L"\"";
}

HANDLE openInheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

HANDLE spawn(const std::string& program, const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err,
             const std::string& workDir) {
  std::wstring cmd = quote(wide(program));
  for (const auto& a : args) cmd += L" " + quote(wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring wd = workDir.empty() ? L"" : wide(workDir);
  if (!CreateProcessW(wide(program).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      wd.empty() ? nullptr : wd.c_str(), &si, &pi)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

std::string hostPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool processEnds(long long pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return true;
  const bool ended = WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

Outcome runProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& input, const EnvChanges& env, const std::string& workDir) {
  TempDir io;
  writeAll(io / "in", input.value_or(""));
  HANDLE in = input ? openInheritable(io / "in", GENERIC_READ, OPEN_EXISTING)
                    : openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = openInheritable(io / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = openInheritable(io / "err", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE proc;
  {
    ScopedEnv scope;
    for (const auto& [name, value] : env) scope.set(name, value);
    proc = spawn(hostPath(program), args, in, out, err, workDir);
  }
  CloseHandle(in), CloseHandle(out), CloseHandle(err);
  WaitForSingleObject(proc, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(proc, &code);
  CloseHandle(proc);
  Outcome o;
  o.exitCode = static_cast<int>(code);
  o.out = readAll(io / "out");
  o.err = readAll(io / "err");
  return o;
}

Background::Background(const std::string& program, const std::vector<std::string>& args, const std::string& outFile)
    : outFile_(outFile) {
  HANDLE in = openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = openInheritable(outFile, GENERIC_WRITE, CREATE_ALWAYS);
  pid_ = reinterpret_cast<long long>(spawn(hostPath(program), args, in, out, out, ""));
  CloseHandle(in), CloseHandle(out);
}

Background::~Background() { kill(); }

bool Background::waitForOutput(const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (readAll(outFile_).find(text) != std::string::npos) return true;
    if (pid_ && WaitForSingleObject(reinterpret_cast<HANDLE>(pid_), 0) == WAIT_OBJECT_0) {
      return readAll(outFile_).find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Background::kill() {
  if (!pid_) return;
  HANDLE h = reinterpret_cast<HANDLE>(pid_);
  TerminateProcess(h, 137);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  pid_ = 0;
}

}  // namespace orvel::test
