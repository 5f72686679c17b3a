// Change records: every edit of a document is recorded so that it can be undone, and the list of
// records travels in receipts as TOML tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/key_path.h"
#include "config/toml_types.h"
#include "config/value.h"
#include "core/error.h"

namespace orvel::config {

// One recorded edit of one key path.
struct Change {
  KeyPath Path;         // the key path that was edited
  Value Before;         // the value before the first recorded edit; absent if there was none
  bool Existed = false;  // whether the key existed before the first recorded edit
  Value After;          // the value the last recorded edit left; absent if it removed the key
};

// The change log of one document: each edit made through it is applied and recorded. The first
// edit of a path records the value before it (Before, Existed); later edits of the same path only
// take its After. Records and document hold deep copies of their own, taken before the edit, so
// a value may come from the document itself, even from the path being edited.
class ChangeLog {
 public:
  ChangeLog() = default;
  // Continues a list recorded earlier (an earlier pin, a migration): its paths keep their Before.
  explicit ChangeLog(std::vector<Change> earlier);

  // Room for this many more records.
  void reserve(std::size_t more);

  // Sets the value at the path, creating tables on the way (a non-table value there is replaced).
  // An empty path changes nothing.
  void set(Table& document, const KeyPath& path, const toml::node& value);
  // Removes the key at the path; a missing table or another value on the way means there is
  // nothing to remove, and nothing is created. The record is kept all the same.
  void remove(Table& document, const KeyPath& path);

  const std::vector<Change>& records() const { return list_; }
  std::vector<Change> take() && { return std::move(list_); }

 private:
  // The record of the path, appended with the current value as its Before when there is none.
  Change& recordOf(const Table& document, const KeyPath& path);

  struct PathHash {
    std::size_t operator()(const KeyPath& path) const;
  };

  std::vector<Change> list_;
  std::unordered_map<KeyPath, std::size_t, PathHash> index_;  // a path to its record
};

// The receipt form of one record: {Path = [...], Before = v, Existed = b, After = v}, with an
// absent Before or After left out.
Table changeTable(const Change& record);
// Reads the receipt form back; a missing Before or After is absent, a missing Existed false.
// Fails when Path is not a non-empty array of strings or Existed is not a boolean.
Result<Change> changeFromTable(const Table& table);

// The list as an array of tables under `key` of `into`, replacing what was there.
void putChanges(Table& into, std::string_view key, const std::vector<Change>& changes);
// The list under `key` of `from`; a missing key is an empty list. Fails when the key holds
// anything but an array of tables of the form above.
Result<std::vector<Change>> readChanges(const Table& from, std::string_view key);

}  // namespace orvel::config
