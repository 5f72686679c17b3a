#include "config/value.h"

#include "config/toml_text.h"

namespace orvel::config {

std::unique_ptr<toml::node> copyNode(const toml::node& node) {
  return node.visit([](const auto& concrete) -> std::unique_ptr<toml::node> {
    return std::make_unique<std::remove_cvref_t<decltype(concrete)>>(concrete);
  });
}

Value cloneValue(const toml::node* value) {
  if (value == nullptr) return {};
  Result<std::string> text = writeEntry("value", value);
  if (!text) return {};
  Result<Table> parsed = parseToml(*text);
  if (!parsed) return {};
  toml::node* copy = parsed->get("value");
  if (copy == nullptr) return {};
  // Move the parsed node out rather than copy it once more.
  return copy->visit([](auto& concrete) -> Value { return Value(std::move(concrete)); });
}

bool equalValue(const toml::node* a, const toml::node* b) {
  Result<std::string> left = writeEntry("v", a);
  if (!left) return false;
  Result<std::string> right = writeEntry("v", b);
  if (!right) return false;
  return *left == *right;
}

}  // namespace orvel::config
