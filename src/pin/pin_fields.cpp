#include "pin/pin_fields.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "config/codex.h"
#include "config/key_path.h"
#include "config/migration.h"

namespace orvel::pin {

using config::Change;
using config::KeyPath;
using config::Table;

namespace {

constexpr char kProfiles[] = "profiles";
constexpr char kModelProviders[] = "model_providers";

// Whether the earlier changes remove the whole top-level profiles table (a legacy migration).
bool removesProfiles(const std::vector<Change>& earlier) {
  return std::any_of(earlier.begin(), earlier.end(),
                     [](const Change& c) { return c.Path.size() == 1 && c.Path[0] == kProfiles && c.After.absent(); });
}

// Whether an earlier change belonged to an embedded profile the document no longer has.
bool profileGone(const Change& c, const Table& document) {
  if (c.Path.size() <= 2 || c.Path[0] != kProfiles) return false;
  const Table* profiles = document.get_as<toml::table>(kProfiles);
  return profiles == nullptr || !profiles->contains(c.Path[1]);
}

KeyPath under(const KeyPath& prefix, std::initializer_list<std::string_view> keys) {
  KeyPath path = prefix;
  for (std::string_view k : keys) path.emplace_back(k);
  return path;
}

}  // namespace

Result<std::vector<Change>> pinFields(Table& document, const std::string& home, const std::string& stateDir,
                                      std::vector<Change> earlier) {
  // 1. The earlier changes that still apply.
  if (!removesProfiles(earlier)) {
    std::erase_if(earlier, [&](const Change& c) { return profileGone(c, document); });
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
  config::ChangeLog result(std::move(earlier));
  result.reserve(scopes.size() * (settings.size() + 1));
  for (const KeyPath& prefix : scopes) {
    const Table* scope = config::tableAt(document, prefix);
    if (scope == nullptr) return Error(kProfileMalformed);  // checked above; the root never touches profiles
    if (const toml::value<std::string>* forced = scope->get_as<std::string>("forced_login_method");
        forced != nullptr && forced->get() == "chatgpt") {
      return Error(config::kForcedChatGptNotBypassed);
    }
    const bool ownProviders = prefix.empty() || scope->contains(kModelProviders);
    for (const auto& [key, value] : settings) result.set(document, under(prefix, {key}), *value);
    if (ownProviders) {
      result.set(document, under(prefix, {kModelProviders, codex::kProviderId}), *codex::pinProvider(stateDir));
    }
  }
  return std::move(result).take();
}

}  // namespace orvel::pin
