#include "config/migration.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "config/codex.h"
#include "config/read_config.h"
#include "config/undo.h"
#include "config/value.h"
#include "files/safe_files.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::config {

namespace {

constexpr char kProfile[] = "profile";
constexpr char kProfiles[] = "profiles";

// The bytes a profile name may hold, fixed at compile time: one lookup per byte.
constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
  allowed['_'] = true;
  allowed['-'] = true;
  return allowed;
}();

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool forcesChatGpt(const Table& table) {
  const toml::value<std::string>* forced = table.get_as<std::string>("forced_login_method");
  return forced != nullptr && forced->get() == "chatgpt";
}

std::vector<std::string> sortedKeys(const Table& table) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const auto& [key, value] : table) keys.emplace_back(key.str());
  std::sort(keys.begin(), keys.end());
  return keys;
}

KeyPath joinPath(const KeyPath& prefix, const std::string& key) {
  KeyPath path = prefix;
  path.push_back(key);
  return path;
}

std::string profileFile(const std::string& homeConfig, const std::string& name) {
  return paths::join(paths::parent(homeConfig), name + codex::kProfileSuffix);
}

// Takes back, last first, every recorded edit whose key still holds what the edit left there.
// A key someone changed since stays as it is.
void withoutEarlierEdits(Table& document, const std::vector<Change>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const Lookup now = valueAtPath(document, it->Path);
    const bool asLeft = it->After.absent() ? !now.exists : now.exists && equalValue(now.value, it->After.get());
    if (asLeft) undoChange(document, *it);
  }
}

}  // namespace

bool validProfileName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return kNameBytes[static_cast<unsigned char>(c)]; });
}

bool reservedDeviceName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = lowerAscii(c);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

Status overlayProfile(Table& target, const Table& source, const KeyPath& prefix, ChangeLog& changes,
                      OnDifferentValue different) {
  for (const std::string& key : sortedKeys(source)) {
    const KeyPath path = joinPath(prefix, key);
    const toml::node* value = source.get(key);
    const Lookup current = valueAtPath(target, path);
    if (const Table* table = value->as_table()) {
      if (current.exists && !current.value->is_table()) return Error(kProfileTypeConflict);
      if (!table->empty()) {
        if (Status s = overlayProfile(target, *table, path, changes, different); !s) return s.error();
        continue;
      }
    }
    if (current.exists && equalValue(current.value, value)) continue;
    if (different == OnDifferentValue::refuse && current.exists) return Error(kProfileValueConflict);
    changes.set(target, path, *value);
  }
  return success();
}

namespace {

// Plans one home config.toml that holds legacy keys.
Status migrateHome(const Context& ctx, const std::string& file, ConfigDocument& home, const EarlierEdits& earlier,
                   MigrationPlan& plan) {
  Table& document = home.table;
  const toml::node* profilesNode = document.get(kProfiles);
  const Table* profiles = nullptr;
  if (profilesNode != nullptr) {
    profiles = profilesNode->as_table();
    if (profiles == nullptr) return Error(kProfilesNotTable);
  }

  // Every embedded profile into its own file.
  if (profiles != nullptr) {
    std::unordered_set<std::string> targets;
    for (const std::string& name : sortedKeys(*profiles)) {
      if (!validProfileName(name) || reservedDeviceName(name)) return Error(kProfileNameInvalid);
      const Table* profile = profiles->get_as<toml::table>(name);
      if (profile == nullptr || profile->contains(kProfile) || profile->contains(kProfiles)) {
        return Error(kProfileNested);
      }
      if (forcesChatGpt(*profile)) return Error(kForcedChatGptNotBypassed);
      const std::string path = profileFile(file, name);
      if (!targets.insert(pathKey(path)).second) return Error(kProfileSameFile);
      if (Status safe = files::safePath(path, ctx.disk); !safe) return safe.error();
      Result<ConfigDocument> target = readConfig(path, ctx.disk);
      if (!target) return Error::wrap(path, target.error());
      if (auto edits = earlier.find(pathKey(path)); edits != earlier.end()) {
        withoutEarlierEdits(target->table, edits->second);
      }
      ChangeLog changes;
      if (Status s = overlayProfile(target->table, *profile, {}, changes, OnDifferentValue::refuse); !s) {
        return Error::wrap(path, s.error());
      }
      plan[path] = LegacyMigration{std::move(changes).take(), std::move(target->raw)};
    }
  }

  // The profile in force into config.toml itself.
  ChangeLog changes;
  if (const toml::node* inForce = document.get(kProfile)) {
    const toml::value<std::string>* nameNode = inForce->as_string();
    // A device name would make the profile file a device on Windows: refused like the embedded ones.
    if (nameNode == nullptr || !validProfileName(nameNode->get()) || reservedDeviceName(nameNode->get())) {
      return Error(kDefaultProfileNameInvalid);
    }
    const std::string name = nameNode->get();
    Table fromFile;
    const Table* source = profiles != nullptr ? profiles->get_as<toml::table>(name) : nullptr;
    if (source == nullptr) {
      Result<ConfigDocument> read = readConfig(profileFile(file, name), ctx.disk);
      if (!read || !read->existed || read->table.contains(kProfile) || read->table.contains(kProfiles)) {
        return Error(kDefaultProfileMissing);
      }
      fromFile = std::move(read->table);
      source = &fromFile;
    }
    // The source is a copy: the overlay edits the document that holds `profiles`.
    const Table copy = *source;
    if (Status s = overlayProfile(document, copy, {}, changes, OnDifferentValue::overwrite); !s) return s.error();
    changes.remove(document, {kProfile});
  }
  if (document.contains(kProfiles)) changes.remove(document, {kProfiles});
  plan[file] = LegacyMigration{std::move(changes).take(), std::move(home.raw)};
  return success();
}

}  // namespace

Result<MigrationPlan> legacyMigrations(const Context& ctx, const std::vector<std::string>& homes,
                                       const std::vector<std::string>& files, const EarlierEdits& earlier) {
  std::unordered_set<std::string> homeConfigs;
  for (const std::string& home : homes) homeConfigs.insert(pathKey(paths::join(home, codex::kConfigFile)));

  MigrationPlan plan;
  for (const std::string& file : files) {
    Result<ConfigDocument> read = readConfig(file, ctx.disk);
    if (!read) return Error::wrap(file, read.error());  // which of many files to open
    const Table& document = read->table;
    if (!document.contains(kProfile) && !document.contains(kProfiles)) continue;
    if (forcesChatGpt(document)) return Error(kForcedChatGptNotBypassed);
    if (!homeConfigs.contains(pathKey(file))) return Error(kMigrateOutsideHome + file);
    if (Status s = migrateHome(ctx, file, *read, earlier, plan); !s) return s.error();
  }
  return plan;
}

}  // namespace orvel::config
