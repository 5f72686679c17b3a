// Starts a program from the search path, hidden, and collects its standard output. The child and
// everything it starts run in a job object of their own that kills them when its last handle
// closes: this process holds the only one, so they end with it however it ends.
#include <windows.h>

#include <array>

#include "platform/command_line.h"
#include "platform/native.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/windows/handle.h"
#include "platform/windows/pipe.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace {

using win::Handle;

Result<Handle> openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  if (!h) return win::windowsError("open", "NUL", GetLastError());
  return h;
}

// What CreateProcessW is given: the program found on the search path and the whole command line.
struct Launch {
  std::string found;
  std::wstring app;
  std::wstring line;
};

Result<Launch> launchOf(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.find_first_of("\\/:") != std::string::npos) {
    return Error("not a bare program name: " + program);
  }
  const auto found = findOnPath(program);
  if (!found) return Error::systemNotFound(program + " not found on the search path");

  auto app = win::toWide(*found);
  if (!app) return app.error();
  auto line = win::toWide(commandLine(*found, args));
  if (!line) return line.error();
  if (line->size() > kMaxCommandLine) {
    return Error("command line too long for Windows: " + std::to_string(line->size()) +
                 " characters, at most " + std::to_string(kMaxCommandLine) + "; " + program + " not started");
  }
  return Launch{*found, std::move(*app), std::move(*line)};
}

// A thread attribute list that lets only these handles reach the child; deleted on destruction.
class HandleList {
 public:
  explicit HandleList(std::array<HANDLE, 3> handles) : handles_(handles) {}
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (made_) DeleteProcThreadAttributeList(attributes());
  }
  Status make() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (!InitializeProcThreadAttributeList(attributes(), 1, 0, &size)) {
      return win::windowsError("InitializeProcThreadAttributeList", "", GetLastError());
    }
    made_ = true;
    if (!UpdateProcThreadAttribute(attributes(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
      return win::windowsError("UpdateProcThreadAttribute", "", GetLastError());
    }
    return success();
  }
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data()); }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> buffer_;
  bool made_ = false;
};

// Reads the child's output to the end of the pipe, then its exit code. The pipe closes when the
// child exits, or earlier if it closes its output: the exit is waited for, or the code read would
// be STILL_ACTIVE rather than the program's own.
Result<Finished> collect(const Handle& reader, const Handle& process, const std::string& found) {
  Finished done;
  auto out = win::readToEnd(reader.get(), found);
  if (!out) return out.error();
  done.out = std::move(*out);
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return win::windowsError("wait for", found, GetLastError());
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return win::windowsError("GetExitCodeProcess", found, GetLastError());
  done.exitCode = code;
  return done;
}

// A job whose processes are all killed when its last handle closes. Not inheritable: only this
// process holds it.
Result<Handle> killOnCloseJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return win::windowsError("CreateJobObjectW", "", GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return win::windowsError("SetInformationJobObject", "", GetLastError());
  }
  return job;
}

}  // namespace

bool native::isProgramFile(const std::string& path) {
  auto wide = win::toWide(path);
  if (!wide) return false;
  const DWORD attrs = GetFileAttributesW(wide->c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

Result<Finished> runHidden(const std::string& program, const std::vector<std::string>& args) {
  auto launch = launchOf(program, args);
  if (!launch) return launch.error();

  auto in = openNul(GENERIC_READ);
  if (!in) return in.error();
  auto err = openNul(GENERIC_WRITE);
  if (!err) return err.error();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return win::windowsError("CreatePipe", "", GetLastError());
  Handle reader(readEnd);
  Handle writer(writeEnd);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

  // Only these three handles reach the child, whatever else of this process is inheritable.
  HandleList inherited({in->get(), writer.get(), err->get()});
  if (Status s = inherited.make(); !s) return s.error();

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in->get();
  si.StartupInfo.hStdOutput = writer.get();
  si.StartupInfo.hStdError = err->get();
  si.lpAttributeList = inherited.attributes();
  auto job = killOnCloseJob();
  if (!job) return job.error();
  // Started suspended and put into the job before it runs, so that nothing it starts escapes.
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(launch->app.c_str(), launch->line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                      &si.StartupInfo, &pi)) {
    return win::windowsError("start", launch->found, GetLastError());
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  if (!AssignProcessToJobObject(job->get(), process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    return win::windowsError("AssignProcessToJobObject", launch->found, error);
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    return win::windowsError("ResumeThread", launch->found, error);
  }
  // The child holds its own copies now; once they close, reading ends.
  writer.reset(nullptr);
  in->reset(nullptr);
  err->reset(nullptr);
  return collect(reader, process, launch->found);
}

}  // namespace orvel::platform
