#include "platform/windows/security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/platform.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace win {

std::string ownerOnlyDescriptor(std::string_view sid) {
  std::string text = "D:P(A;OICI;FA;;;";
  text += sid;
  text += ')';
  return text;
}

Result<std::string> currentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return windowsError("OpenProcessToken", "", GetLastError());
  }
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return windowsError("GetTokenInformation", "", GetLastError());
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) {
    return windowsError("GetTokenInformation", "", GetLastError());
  }
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
    return windowsError("ConvertSidToStringSid", "", GetLastError());
  }
  std::string text = fromWide(sid);
  LocalFree(sid);
  return text;
}

}  // namespace win

Status protectDir(const std::string& dir) {
  auto sid = win::currentUserSid();
  if (!sid) return sid.error();
  auto sddl = win::toWide(win::ownerOnlyDescriptor(*sid));
  if (!sddl) return sddl.error();
  auto path = win::toWide(dir);
  if (!path) return Error::context("protect " + dir, path.error());

  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    return Error::system(win::systemMessage(GetLastError()));
  }
  struct FreeSd {
    PSECURITY_DESCRIPTOR sd;
    ~FreeSd() { LocalFree(sd); }
  } freeSd{sd};

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    return Error::system(win::systemMessage(GetLastError()));
  }
  if (!present || !dacl) return Error("Windows credential directory ACL missing");

  const DWORD rc = SetNamedSecurityInfoW(path->data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, dacl, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) return Error::systemNotFound(win::systemMessage(rc));
  if (rc != ERROR_SUCCESS) return Error::system(win::systemMessage(rc));
  return success();
}

Result<Release> lockFile(const std::string& path) {
  auto w = win::toWide(path);
  if (!w) return Error::context("open " + path, w.error());
  HANDLE h = CreateFileW(w->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::windowsError("open", path, GetLastError());
  return Release([h] { CloseHandle(h); });
}

}  // namespace orvel::platform
