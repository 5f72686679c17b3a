#include <windows.h>
#include <dpapi.h>

#include <stdexcept>

#include "entry/foreign_token.h"

namespace orvel::test {

std::string foreignProtectedToken(const std::string& token) {
  // Protected under a secret the program does not have (extra entropy), which unprotects no
  // better than another user's blob would.
  char secret[] = "another account";
  DATA_BLOB in{static_cast<DWORD>(token.size()), reinterpret_cast<BYTE*>(const_cast<char*>(token.data()))};
  DATA_BLOB entropy{sizeof secret, reinterpret_cast<BYTE*>(secret)};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    throw std::runtime_error("protect failed");
  }
  std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

}  // namespace orvel::test
