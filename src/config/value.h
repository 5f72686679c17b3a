// Configuration values: an owned value that may be absent, its deep copy, and the comparison
// through the canonical TOML text.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "config/toml_types.h"

namespace orvel::config {

// A deep copy of any node of a tree.
std::unique_ptr<toml::node> copyNode(const toml::node& node);

// A configuration value, or the absent value (no value at all). Copies are deep.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  // Takes over a concrete node: a table, an array or a toml::value<T>.
  template <class N>
    requires(std::derived_from<std::remove_cvref_t<N>, toml::node> &&
             !std::is_same_v<std::remove_cvref_t<N>, toml::node>)
  Value(N&& node) : node_(std::make_unique<std::remove_cvref_t<N>>(std::forward<N>(node))) {}
  explicit Value(std::unique_ptr<toml::node> node) : node_(std::move(node)) {}
  // A deep copy of a node of some tree; null gives absent.
  static Value copyOf(const toml::node* node) { return node ? Value(copyNode(*node)) : Value(); }

  Value(const Value& other) : node_(other.node_ ? copyNode(*other.node_) : nullptr) {}
  Value(Value&&) noexcept = default;
  Value& operator=(const Value& other) {
    if (this != &other) node_ = other.node_ ? copyNode(*other.node_) : nullptr;
    return *this;
  }
  Value& operator=(Value&&) noexcept = default;

  bool absent() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  const toml::node* get() const { return node_.get(); }
  toml::node* get() { return node_.get(); }
  const toml::node& operator*() const { return *node_; }
  const toml::node* operator->() const { return node_.get(); }

 private:
  std::unique_ptr<toml::node> node_;
};

// Whether two values are the same configuration value: their canonical texts as {"v": value}
// are identical. Absent equals absent only; a value TOML cannot hold equals nothing.
bool equalValue(const toml::node* a, const toml::node* b);
inline bool equalValue(const Value& a, const Value& b) { return equalValue(a.get(), b.get()); }

}  // namespace orvel::config
