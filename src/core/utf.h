// UTF-8 helpers shared by every subsystem.
#pragma once

#include <string>
#include <string_view>

namespace orvel::utf8 {

// Decodes one code point at s[i], advancing i. Invalid or truncated sequences (overlongs,
// surrogates, values past U+10FFFF) give U+FFFD and advance by one byte.
char32_t next(std::string_view s, std::size_t& i);

void append(std::string& out, char32_t cp);

bool valid(std::string_view s);

// Unicode simple lower-case mapping of every letter.
std::string lower(std::string_view s);

}  // namespace orvel::utf8
