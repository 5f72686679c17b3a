// DPAPI for the current user, never prompting.
#include <windows.h>
#include <dpapi.h>

#include "platform/platform.h"

namespace orvel::platform {

Result<std::string> crypt(std::string_view bytes, bool unprotect) {
  if (bytes.empty()) return Error("empty token");
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{0, nullptr};
  const BOOL ok = unprotect
                      ? CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                      : CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) return Error("Windows credential protection failed");
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.cbData) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace orvel::platform
