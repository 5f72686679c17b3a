#include "config/change.h"

#include <functional>
#include <string>
#include <utility>

namespace orvel::config {

namespace {

// Stores an owned copy of the node under the key, replacing any previous value.
void put(Table& table, std::string_view key, const toml::node& node) {
  node.visit([&](const auto& concrete) { table.insert_or_assign(key, concrete); });
}

Error malformed(std::string_view what) { return Error("变更记录格式不正确：" + std::string(what)); }

}  // namespace

ChangeLog::ChangeLog(std::vector<Change> earlier) : list_(std::move(earlier)) {
  index_.reserve(list_.size());
  for (std::size_t i = 0; i < list_.size(); ++i) index_.emplace(list_[i].Path, i);
}

std::size_t ChangeLog::PathHash::operator()(const KeyPath& path) const {
  std::size_t h = path.size();
  for (const std::string& key : path) h = h * 1000003u ^ std::hash<std::string>{}(key);
  return h;
}

void ChangeLog::reserve(std::size_t more) {
  list_.reserve(list_.size() + more);
  index_.reserve(list_.size() + more);
}

Change& ChangeLog::recordOf(const Table& document, const KeyPath& path) {
  const auto [it, added] = index_.emplace(path, list_.size());
  if (added) {
    const Lookup current = valueAtPath(document, path);
    list_.push_back(Change{path, Value::copyOf(current.value), current.exists, Value()});
  }
  return list_[it->second];
}

void ChangeLog::set(Table& document, const KeyPath& path, const toml::node& value) {
  if (path.empty()) return;
  // The value may live inside this document, even on the path about to be edited (a table that
  // the edit replaces, or the table that receives it): copy it before anything changes.
  Value after = Value::copyOf(&value);
  Change& record = recordOf(document, path);
  put(*tableAt(document, tablesOf(path), MissingTables::create), path.back(), *after);
  record.After = std::move(after);
}

void ChangeLog::remove(Table& document, const KeyPath& path) {
  if (path.empty()) return;
  Change& record = recordOf(document, path);
  if (Table* table = tableAt(document, tablesOf(path), MissingTables::stop)) table->erase(path.back());
  record.After = Value();
}

Table changeTable(const Change& record) {
  Table t;
  toml::array path;
  for (const std::string& k : record.Path) path.push_back(k);
  t.insert_or_assign("Path", std::move(path));
  if (record.Before) put(t, "Before", *record.Before);
  t.insert_or_assign("Existed", record.Existed);
  if (record.After) put(t, "After", *record.After);
  return t;
}

Result<Change> changeFromTable(const Table& table) {
  Change record;
  const toml::array* path = table.get_as<toml::array>("Path");
  if (path == nullptr || path->empty()) return malformed("Path");
  for (const toml::node& k : *path) {
    const toml::value<std::string>* s = k.as_string();
    if (s == nullptr) return malformed("Path");
    record.Path.push_back(s->get());
  }
  if (const toml::node* existed = table.get("Existed")) {
    if (!existed->is_boolean()) return malformed("Existed");
    record.Existed = existed->as_boolean()->get();
  }
  record.Before = Value::copyOf(table.get("Before"));
  record.After = Value::copyOf(table.get("After"));
  return record;
}

void putChanges(Table& into, std::string_view key, const std::vector<Change>& changes) {
  toml::array list;
  for (const Change& c : changes) list.push_back(changeTable(c));
  into.insert_or_assign(key, std::move(list));
}

Result<std::vector<Change>> readChanges(const Table& from, std::string_view key) {
  std::vector<Change> out;
  const toml::node* node = from.get(key);
  if (node == nullptr) return out;
  const toml::array* list = node->as_array();
  if (list == nullptr) return malformed(key);
  for (const toml::node& element : *list) {
    const Table* t = element.as_table();
    if (t == nullptr) return malformed(key);
    Result<Change> c = changeFromTable(*t);
    if (!c) return c.error();
    out.push_back(std::move(c).value());
  }
  return out;
}

}  // namespace orvel::config
