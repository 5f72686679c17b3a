#include "connect/receipt.h"

#include "config/toml_text.h"

namespace orvel::connect {

Result<std::string> writeReceipt(const Receipt& r) {
  config::Table t;
  config::putChanges(t, "Changes", r.Changes);
  t.insert_or_assign("ConfigExisted", r.ConfigExisted);
  return config::writeToml(t);
}

Result<Receipt> readReceipt(std::string_view text) {
  auto table = config::parseToml(text);
  if (!table) return table.error();
  auto changes = config::readChanges(*table, "Changes");
  if (!changes) return changes.error();
  Receipt r;
  r.Changes = std::move(*changes);
  if (const toml::node* existed = table->get("ConfigExisted")) {
    if (!existed->is_boolean()) return Error("ConfigExisted is not a boolean");
    r.ConfigExisted = existed->as_boolean()->get();
  }
  return r;
}

}  // namespace orvel::connect
