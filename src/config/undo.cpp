#include "config/undo.h"

#include "config/value.h"

namespace orvel::config {

bool conflicts(const Table& document, const change& record) {
  const Lookup now = valueAtPath(document, record.Path);
  if (!now.exists) return false;
  if (equalValue(now.value, record.After.get())) return false;
  return !(record.Existed && equalValue(now.value, record.Before.get()));
}

void undoChange(Table& document, const change& record) {
  if (record.Path.empty()) return;
  toml::table* table = &document;
  for (std::size_t i = 0; i + 1 < record.Path.size(); ++i) {
    toml::node* next = table->get(record.Path[i]);
    if (next == nullptr || !next->is_table()) {
      if (!record.Existed) return;
      table->insert_or_assign(record.Path[i], toml::table{});
      next = table->get(record.Path[i]);
    }
    table = next->as_table();
  }
  const std::string& key = record.Path.back();
  if (record.Existed && record.Before) {
    record.Before->visit([&](const auto& v) { table->insert_or_assign(key, v); });
  } else {
    table->erase(key);
  }
}

}  // namespace orvel::config
