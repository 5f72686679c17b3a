// Values put into PowerShell scripts.
#pragma once

#include <string>
#include <string_view>

namespace orvel::ps {

// The value as a PowerShell single-quoted string literal, the only way a value from outside a
// script enters it. PowerShell ends such a string at ' and equally at the typographic quotes
// U+2018, U+2019, U+201A and U+201B, so each of the five is doubled (as PowerShell's own
// escaping does); every other character, line breaks included, is taken literally. The result is
// valid UTF-8: an invalid sequence in the value becomes U+FFFD, as the runner would send it.
std::string singleQuoted(std::string_view value);

}  // namespace orvel::ps
