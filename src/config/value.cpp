#include "config/value.h"

#include "config/toml_text.h"

namespace orvel::config {

std::unique_ptr<toml::node> copyNode(const toml::node& node) {
  return node.visit([](const auto& concrete) -> std::unique_ptr<toml::node> {
    return std::make_unique<std::remove_cvref_t<decltype(concrete)>>(concrete);
  });
}

bool equalValue(const toml::node* a, const toml::node* b) {
  Result<std::string> left = writeEntry("v", a);
  if (!left) return false;
  Result<std::string> right = writeEntry("v", b);
  if (!right) return false;
  return *left == *right;
}

}  // namespace orvel::config
