#include "pin/pin_fields.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "config/codex.h"
#include "config/migration.h"
#include "config/value.h"

namespace orvel::pin {

using config::change;
using config::KeyPath;
using config::Table;
using config::Value;

namespace {

constexpr char kProfiles[] = "profiles";
constexpr char kModelProviders[] = "model_providers";

// The identity of a key path: its elements joined with NUL.
std::string pathIdentity(const KeyPath& path) {
  std::string id;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) id += '\0';
    id += path[i];
  }
  return id;
}

// Whether the earlier changes remove the whole top-level profiles table (a legacy migration).
bool removesProfiles(const std::vector<change>& earlier) {
  return std::any_of(earlier.begin(), earlier.end(),
                     [](const change& c) { return c.Path.size() == 1 && c.Path[0] == kProfiles && c.After.absent(); });
}

// Whether an earlier change belonged to an embedded profile the document no longer has.
bool profileGone(const change& c, const Table& document) {
  if (c.Path.size() <= 2 || c.Path[0] != kProfiles) return false;
  const Table* profiles = document.get_as<toml::table>(kProfiles);
  return profiles == nullptr || !profiles->contains(c.Path[1]);
}

// Writes the value, creating (or replacing non-table values with) tables on the way.
void write(Table& document, const KeyPath& path, const Value& value) {
  Table* table = &document;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    toml::node* next = table->get(path[i]);
    if (next == nullptr || !next->is_table()) {
      table->insert_or_assign(path[i], Table{});
      next = table->get(path[i]);
    }
    table = next->as_table();
  }
  value->visit([&](const auto& concrete) { table->insert_or_assign(path.back(), concrete); });
}

// The result list with an index by path, so each set finds its record in constant time.
class Changes {
 public:
  Changes(std::vector<change> kept, std::size_t expected) : list_(std::move(kept)) {
    list_.reserve(list_.size() + expected);
    index_.reserve(list_.size() + expected);
    for (std::size_t i = 0; i < list_.size(); ++i) index_.emplace(pathIdentity(list_[i].Path), i);
  }

  void set(Table& document, KeyPath path, const Value& value) {
    const auto [it, added] = index_.emplace(pathIdentity(path), list_.size());
    if (!added) {
      list_[it->second].After = value;
      write(document, path, value);
      return;
    }
    const config::Lookup found = config::valueAtPath(document, path);
    Value before = Value::copyOf(found.value);
    write(document, path, value);
    list_.push_back(change{std::move(path), std::move(before), found.exists, value});
  }

  std::vector<change> take() && { return std::move(list_); }

 private:
  std::vector<change> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

KeyPath under(const KeyPath& prefix, std::initializer_list<std::string_view> keys) {
  KeyPath path = prefix;
  for (std::string_view k : keys) path.emplace_back(k);
  return path;
}

const Table* scopeTable(const Table& document, const KeyPath& prefix) {
  if (prefix.empty()) return &document;
  const config::Lookup found = config::valueAtPath(document, prefix);
  return found.value ? found.value->as_table() : nullptr;
}

}  // namespace

Result<std::vector<change>> pinFields(Table& document, const std::string& home, const std::string& stateDir,
                                      std::vector<change> earlier) {
  // 1. The earlier changes that still apply.
  if (!removesProfiles(earlier)) {
    std::erase_if(earlier, [&](const change& c) { return profileGone(c, document); });
  }

  // 2. The scopes: the root, then each embedded profile in byte order of its name.
  std::vector<KeyPath> scopes{KeyPath{}};
  if (const Table* profiles = document.get_as<toml::table>(kProfiles)) {
    std::vector<std::string> names;
    names.reserve(profiles->size());
    for (const auto& [name, value] : *profiles) {
      if (!value.is_table()) return Error(kProfileMalformed);
      names.emplace_back(name.str());
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) scopes.push_back(KeyPath{kProfiles, std::move(name)});
  }

  // 3. Each scope in order.
  const codex::Settings settings = codex::pinnedSettings(home, stateDir);
  Changes result(std::move(earlier), scopes.size() * (settings.size() + 1));
  for (const KeyPath& prefix : scopes) {
    const Table* scope = scopeTable(document, prefix);
    if (scope == nullptr) return Error(kProfileMalformed);  // checked above; the root never touches profiles
    if (const toml::value<std::string>* forced = scope->get_as<std::string>("forced_login_method");
        forced != nullptr && forced->get() == "chatgpt") {
      return Error(config::kForcedChatGptNotBypassed);
    }
    const bool ownProviders = prefix.empty() || scope->contains(kModelProviders);
    for (const auto& [key, value] : settings) result.set(document, under(prefix, {key}), value);
    if (ownProviders) {
      result.set(document, under(prefix, {kModelProviders, codex::kProviderId}), codex::pinProvider(stateDir));
    }
  }
  return std::move(result).take();
}

}  // namespace orvel::pin
