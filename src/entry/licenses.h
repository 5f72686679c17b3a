#pragma once

#include <string_view>

namespace orvel::entry {

// The licence notice of the TOML library, exactly as its package ships it.
std::string_view licenseNotice();

}  // namespace orvel::entry
