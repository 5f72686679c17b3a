// The TOML library as this program uses it: header-only, without exceptions, with formatters left
// out (the canonical writer is our own); its parser is called from toml_library.cpp alone. Include
// this, never toml++ directly.
#pragma once

#include <cstddef>

#include <toml++/toml.h>

namespace orvel::config {

// The deepest nesting of tables and arrays a document may have. The library recurses once per
// level both while parsing and when a tree is destroyed, so deeper documents are refused before
// the library sees them (see depth_scan.h).
inline constexpr int kMaxDepth = 128;
static_assert(TOML_MAX_NESTED_VALUES == kMaxDepth, "the library's own bound must match kMaxDepth");

using Table = toml::table;

}  // namespace orvel::config
