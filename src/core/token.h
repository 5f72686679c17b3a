// The one rule that decides whether a string is acceptable as a gateway token.
#pragma once

#include <string_view>

namespace orvel {

inline constexpr std::size_t kTokenMinBytes = 16;
inline constexpr std::size_t kTokenMaxBytes = 4096;

// 16 to 4096 bytes, none of them space, tab, carriage return, line feed or NUL.
// A test only: the token is never trimmed or changed.
bool validToken(std::string_view token);

}  // namespace orvel
