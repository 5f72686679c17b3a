// Key paths: the walk from a document's root through its tables, and the lookup of a value. Every
// edit and every lookup by path goes through here.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "config/toml_types.h"

namespace orvel::config {

// A key path: read from the document root, every element but the last names a table.
using KeyPath = std::vector<std::string>;

// The tables a key path walks through: every element but the last (none for an empty path).
std::span<const std::string> tablesOf(const KeyPath& path);

// What the walk does where a table on the way is missing or is some other value.
enum class MissingTables {
  stop,    // nothing there: the walk gives null
  create,  // a new empty table is put there, replacing the other value
};

// The table reached from `root` through the named tables in order (`root` itself for none).
Table* tableAt(Table& root, std::span<const std::string> tables, MissingTables missing);
// The same walk on a document it may not change: a missing table or another value gives null.
const Table* tableAt(const Table& root, std::span<const std::string> tables);

// The outcome of a key-path lookup: the value (null when absent) and whether the key exists.
struct Lookup {
  const toml::node* value = nullptr;
  bool exists = false;
};

// Descends through tables only; a missing key or a non-table on the way gives absent. An empty
// path gives absent.
Lookup valueAtPath(const Table& document, const KeyPath& path);

}  // namespace orvel::config
