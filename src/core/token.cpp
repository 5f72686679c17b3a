#include "core/token.h"

namespace orvel {

bool validToken(std::string_view token) {
  if (token.size() < kTokenMinBytes || token.size() > kTokenMaxBytes) return false;
  for (char c : token) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace orvel
