#include "config/key_path.h"

namespace orvel::config {

std::span<const std::string> tablesOf(const KeyPath& path) {
  if (path.empty()) return {};
  return std::span<const std::string>(path).first(path.size() - 1);
}

Table* tableAt(Table& root, std::span<const std::string> tables, MissingTables missing) {
  Table* table = &root;
  for (const std::string& key : tables) {
    toml::node* next = table->get(key);
    if (next == nullptr || !next->is_table()) {
      if (missing == MissingTables::stop) return nullptr;
      table->insert_or_assign(key, Table{});
      next = table->get(key);
    }
    table = next->as_table();
  }
  return table;
}

const Table* tableAt(const Table& root, std::span<const std::string> tables) {
  const Table* table = &root;
  for (const std::string& key : tables) {
    table = table->get_as<toml::table>(key);
    if (table == nullptr) return nullptr;
  }
  return table;
}

Lookup valueAtPath(const Table& document, const KeyPath& path) {
  if (path.empty()) return {};
  const Table* table = tableAt(document, tablesOf(path));
  if (table == nullptr) return {};
  const toml::node* value = table->get(path.back());
  return {value, value != nullptr};
}

}  // namespace orvel::config
