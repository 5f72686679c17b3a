#include "config/undo.h"

#include "config/key_path.h"
#include "config/value.h"

namespace orvel::config {

bool conflicts(const Table& document, const Change& record) {
  const Lookup now = valueAtPath(document, record.Path);
  if (!now.exists) return false;
  if (equalValue(now.value, record.After.get())) return false;
  return !(record.Existed && equalValue(now.value, record.Before.get()));
}

void undoChange(Table& document, const Change& record) {
  if (record.Path.empty()) return;
  // Only a key that existed needs its tables back; a missing one means nothing to remove.
  Table* table = tableAt(document, tablesOf(record.Path), record.Existed ? MissingTables::create : MissingTables::stop);
  if (table == nullptr) return;
  const std::string& key = record.Path.back();
  if (record.Existed && record.Before) {
    record.Before->visit([&](const auto& v) { table->insert_or_assign(key, v); });
  } else {
    table->erase(key);
  }
}

}  // namespace orvel::config
