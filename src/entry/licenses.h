#pragma once

#include <string_view>

namespace orvel::entry {

// The licence notices of the third-party libraries linked into this build, in order (the TOML
// library first), each exactly as its package ships it, with one empty line between two.
std::string_view licenseNotice();

}  // namespace orvel::entry
