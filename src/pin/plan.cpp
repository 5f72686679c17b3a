#include "pin/plan.h"

#include <algorithm>
#include <utility>

#include "config/change.h"
#include "config/discovery.h"
#include "config/key_path.h"
#include "config/migration.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/value.h"
#include "files/safe_files.h"
#include "pin/messages.h"
#include "pin/ownership.h"
#include "pin/pin_fields.h"
#include "platform/path_rules.h"

namespace orvel::pin {

namespace {

std::vector<std::string> concat(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Replays recorded changes onto the document, recording them into `log` the same way.
void replay(config::Table& document, config::ChangeLog& log, const std::vector<config::Change>& from) {
  for (const config::Change& ch : from) {
    if (ch.After) {
      log.set(document, ch.Path, *ch.After);
    } else {
      log.remove(document, ch.Path);
    }
  }
}

// What a pin covers: the homes and projects of this pin and the earlier one, and every
// configuration file in force there, in the earlier pin and among the targets of the legacy
// migrations, sorted; with the migrations planned for some of them.
struct PinScope {
  std::vector<std::string> homes;
  std::vector<std::string> projects;
  std::vector<std::string> files;
  config::MigrationPlan migrations;
};

Result<PinScope> pinScope(const Context& ctx, const PinReceipt& earlier, const std::vector<std::string>& homes,
                          const std::vector<std::string>& projects) {
  PinScope scope;
  auto allHomes = config::uniquePaths(concat(earlier.Homes, homes));
  if (!allHomes) return allHomes.error();
  scope.homes = std::move(*allHomes);
  auto allProjects = config::uniquePaths(concat(earlier.Projects, projects));
  if (!allProjects) return allProjects.error();
  scope.projects = std::move(*allProjects);

  auto discovered = config::discoverConfigs(ctx, scope.homes, scope.projects);
  if (!discovered) return discovered.error();
  std::vector<std::string> list = std::move(*discovered);
  for (const PinnedFile& f : earlier.Files) list.push_back(f.Path);
  auto merged = config::uniquePaths(list);
  if (!merged) return merged.error();
  if (merged->size() > config::kMaxConfigFiles) return Error(config::kTooManyConfigFiles);
  list = std::move(*merged);

  config::EarlierEdits earlierEdits;
  for (const PinnedFile& f : earlier.Files) earlierEdits.emplace(pathKey(f.Path), f.Changes);
  auto migrations = config::legacyMigrations(ctx, scope.homes, list, earlierEdits);
  if (!migrations) return migrations.error();
  scope.migrations = std::move(*migrations);
  for (const auto& [path, migration] : scope.migrations) list.push_back(path);
  auto withTargets = config::uniquePaths(list);
  if (!withTargets || withTargets->size() > config::kMaxConfigFiles) return Error(kTooManyAfterMigration);
  scope.files = std::move(*withTargets);
  std::sort(scope.files.begin(), scope.files.end());
  return scope;
}

// The receipt entry of a file as read, and the digest of its text when that text is the
// program's own. The earlier pin's entry stands while the file holds what a pin wrote there (edits
// since included), or still its text from before: a pin that stopped before it got there left its
// recorded edits, such as the settings a migration moved into it, to be carried out again on `doc`.
// A file that holds the user's own text (a pin never wrote it, an unpin gave it back, or the user
// saved it anew since) is taken as it is now: its text is what an unpin gives back.
PinnedFile startEntry(const std::string& path, config::ConfigDocument& doc, const PinnedFile* earlier) {
  const Holder holder = earlier != nullptr ? holderOf(*earlier, doc) : Holder::user;
  PinnedFile entry;
  if (holder == Holder::user) {
    entry.Path = path;
    entry.Original = doc.raw;
    entry.Existed = doc.existed;
    return entry;
  }
  entry = *earlier;
  entry.Written.clear();
  if (holder == Holder::original) {
    config::ChangeLog replayed(entry.Changes);
    replay(doc.table, replayed, entry.Changes);
    entry.Changes = std::move(replayed).take();
  } else {
    // Still the program's own should this pin stop before it rewrites the file.
    entry.Written.push_back(textDigest(doc.raw));
  }
  return entry;
}

// Reads one file and adds to the plan what it holds now, what it will hold pinned, and its receipt
// entry: the earlier entry or a new one, then the file's migration, then the pinned fields.
Status planFile(const Context& ctx, const CodexHome& c, const std::string& path, const PinnedFile* earlier,
                const config::LegacyMigration* migration, PinPlan& plan) {
  if (earlier != nullptr) {
    auto inPlace = folderInPlace(path, ctx.disk);
    if (!inPlace) return inPlace.error();
    if (!*inPlace) {
      plan.gone.push_back(earlier->Path);
      plan.nextReceipt.Files.push_back(*earlier);
      return success();
    }
  }
  if (Status s = files::safePath(path, ctx.disk); !s) return s.error();
  auto read = config::readConfig(path, ctx.disk);
  if (!read) return Error::wrap(path, read.error());
  config::ConfigDocument& doc = *read;

  PinnedFile entry = startEntry(path, doc, earlier);
  if (migration != nullptr) {
    if (doc.raw != migration->Before) return Error(kProfileChangedDuringMigration);
    config::ChangeLog migrated(std::move(entry.Changes));
    replay(doc.table, migrated, migration->Changes);
    entry.Changes = std::move(migrated).take();
  }

  auto pinned = pinFields(doc.table, c.home, c.stateDir, std::move(entry.Changes));
  if (!pinned) return Error::wrap(path, pinned.error());
  entry.Changes = std::move(*pinned);
  for (config::Change& ch : entry.Changes) {
    ch.After = config::Value::copyOf(config::valueAtPath(doc.table, ch.Path).value);
  }

  auto text = config::writeToml(doc.table);
  if (!text) return text.error();
  // A pinned file must stay readable: checking and unpinning read it back under the same limit.
  if (text->size() > config::kMaxConfigBytes) return Error::wrap(path, Error(config::kConfigTooLarge));
  if (const std::string digest = textDigest(*text); std::ranges::find(entry.Written, digest) == entry.Written.end()) {
    entry.Written.push_back(digest);
  }
  plan.current[entry.Path] = doc.raw;
  plan.planned[entry.Path] = std::move(*text);
  plan.nextReceipt.Files.push_back(std::move(entry));
  return success();
}

}  // namespace

Result<PinPlan> preparePin(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                           const std::vector<std::string>& projects) {
  auto earlier = readPin(ctx, c);
  if (!earlier) return earlier.error();
  auto scope = pinScope(ctx, *earlier, homes, projects);
  if (!scope) return scope.error();

  std::map<std::string, const PinnedFile*> earlierByKey;
  for (const PinnedFile& f : earlier->Files) earlierByKey.emplace(pathKey(f.Path), &f);
  std::map<std::string, const config::LegacyMigration*> migrationByKey;
  for (const auto& [path, migration] : scope->migrations) migrationByKey[pathKey(path)] = &migration;
  const auto find = [](const auto& byKey, const std::string& key) {
    const auto it = byKey.find(key);
    return it != byKey.end() ? it->second : nullptr;
  };

  PinPlan plan;
  plan.nextReceipt.Homes = scope->homes;
  plan.nextReceipt.Projects = scope->projects;
  for (const std::string& path : scope->files) {
    const std::string key = pathKey(path);
    if (Status s = planFile(ctx, c, path, find(earlierByKey, key), find(migrationByKey, key), plan); !s) {
      return s.error();
    }
  }
  return plan;
}

}  // namespace orvel::pin
