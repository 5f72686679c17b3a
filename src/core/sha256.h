// SHA-256 as lower-case hex: the test gateway records the Authorization value only this way.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

std::string sha256Hex(std::string_view bytes);

}  // namespace orvel
