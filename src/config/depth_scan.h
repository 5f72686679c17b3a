// A quick pass over TOML text that finds how deep the tree it describes would be, before the
// library parses it. The library recurses once per level of key path (dotted keys, table
// headers), which no setting of its own bounds, so `[a.a.a.…]` of a few megabytes would exhaust
// the stack. The pass reads the grammar's structure only (keys, strings, brackets); it is exact
// for valid documents and stops at the first thing it does not understand.
#pragma once

#include <string_view>

namespace orvel::config {

enum class DepthScan {
  fine,     // the whole text was understood and no nesting goes deeper than the limit
  tooDeep,  // some table or array would lie deeper than the limit
  unsure,   // the text is not valid TOML at some point before the end
};

// Nesting counts one level per table or array: a key path of n keys is n levels, an array or
// inline table one more, an array-of-tables header one more than its key path.
DepthScan scanDepth(std::string_view text, int limit);

}  // namespace orvel::config
