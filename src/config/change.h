// Change records: every edit of a document is recorded so that it can be undone, and the list of
// records travels in receipts as TOML tables.
#pragma once

#include <string_view>
#include <vector>

#include "config/toml_types.h"
#include "config/value.h"
#include "core/error.h"

namespace orvel::config {

// One recorded edit of one key path.
struct change {
  KeyPath Path;         // the key path that was edited
  Value Before;         // the value before the first recorded edit; absent if there was none
  bool Existed = false;  // whether the key existed before the first recorded edit
  Value After;          // the value the last recorded edit left; absent if it removed the key
};

// Sets the value at the path (creating or replacing tables on the way), or removes the key when
// the value is absent (null), and records the edit: a path already in the list keeps its Before
// and Existed and takes the new After; otherwise a record is appended. Records hold cloneValue
// copies; the document gets a copy of its own. An empty path changes nothing.
void recordField(Table& document, std::vector<change>& changes, const KeyPath& path, const toml::node* value);
inline void recordField(Table& document, std::vector<change>& changes, const KeyPath& path, const Value& value) {
  recordField(document, changes, path, value.get());
}

// The receipt form of one record: {Path = [...], Before = v, Existed = b, After = v}, with an
// absent Before or After left out.
Table changeTable(const change& record);
// Reads the receipt form back; a missing Before or After is absent, a missing Existed false.
// Fails when Path is not a non-empty array of strings or Existed is not a boolean.
Result<change> changeFromTable(const Table& table);

// The list as an array of tables under `key` of `into`, replacing what was there.
void putChanges(Table& into, std::string_view key, const std::vector<change>& changes);
// The list under `key` of `from`; a missing key is an empty list. Fails when the key holds
// anything but an array of tables of the form above.
Result<std::vector<change>> readChanges(const Table& from, std::string_view key);

}  // namespace orvel::config
