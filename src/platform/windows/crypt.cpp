// DPAPI for the current user, never prompting.
#include <windows.h>
#include <dpapi.h>

#include "platform/platform.h"

namespace orvel::platform {

namespace {

// Runs one DPAPI call from `bytes` and takes its output, wiped from the buffer DPAPI allocated.
template <class Call>
Result<std::string> transform(std::string_view bytes, Call call) {
  if (bytes.empty()) return Error("empty token");
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{0, nullptr};
  if (!call(&in, &out)) return Error("Windows credential protection failed");
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.cbData) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace

Result<std::string> seal(std::string_view plain) {
  return transform(plain, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
  });
}

Result<std::string> unseal(std::string_view sealed) {
  return transform(sealed, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
  });
}

}  // namespace orvel::platform
