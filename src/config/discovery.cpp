#include "config/discovery.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "config/codex.h"
#include "config/read_config.h"
#include "files/safe_files.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::config {

const PathRules kWindowsPathRules{winpath::isAbsolute, winpath::clean};
const PathRules kPosixPathRules{posixpath::isAbsolute, posixpath::clean};

namespace {
const PathRules kSystemPathRules{paths::isAbsolute, paths::clean};
}  // namespace

const PathRules& systemPathRules() { return kSystemPathRules; }

Result<std::vector<std::string>> uniquePaths(const std::vector<std::string>& paths, const PathRules& rules) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    if (!rules.isAbsolute(path)) return Error(kRelativeConfigPath);
    std::string cleaned = rules.clean(path);
    if (seen.insert(pathKey(cleaned)).second) out.push_back(std::move(cleaned));
  }
  return out;
}

Result<std::vector<std::string>> uniquePaths(const std::vector<std::string>& paths) {
  return uniquePaths(paths, systemPathRules());
}

namespace {

// The non-empty persistent values of CODEX_HOME, the user's first.
Result<std::vector<std::string>> persistentHomes(platform::Environment& env) {
  std::vector<std::string> values;
  for (const platform::EnvironmentScope scope : {platform::EnvironmentScope::user, platform::EnvironmentScope::machine}) {
    Result<std::optional<std::string>> value = env.persistent("CODEX_HOME", scope);
    if (!value) return Error(kPersistentHomeUnchecked);
    if (*value && !(*value)->empty()) values.push_back(std::move(**value));
  }
  return values;
}

}  // namespace

Result<std::vector<std::string>> configuredHomes(const Context& ctx, const std::string& home) {
  Result<std::string> user = ctx.env.userHome();
  if (!user) return user.error();

  Result<std::vector<std::string>> persistent = persistentHomes(ctx.env);
  if (!persistent) return persistent.error();

  std::vector<std::string> candidates;
  candidates.push_back(paths::join(*user, ".codex"));
  candidates.push_back(home);
  if (std::optional<std::string> process = ctx.env.get("CODEX_HOME")) candidates.push_back(std::move(*process));
  for (const std::string& value : *persistent) {
    Result<std::string> expanded = ctx.env.expand(value);
    if (!expanded) return expanded.error();
    if (expanded->find('%') != std::string::npos) return Error(kUnresolvedVariable);
    candidates.push_back(std::move(expanded).value());
  }
  return uniquePaths(candidates);
}

bool isProfileFileName(std::string_view name) {
  constexpr std::string_view suffix = codex::kProfileSuffix;
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

namespace {

// The keys of the home's `projects` table whose entry is trusted.
void appendTrustedProjects(const Table& document, std::vector<std::string>& projects) {
  const Table* table = document.get_as<toml::table>("projects");
  if (table == nullptr) return;
  for (const auto& [key, value] : *table) {
    const Table* entry = value.as_table();
    if (entry == nullptr) continue;
    const toml::value<std::string>* trust = entry->get_as<std::string>("trust_level");
    if (trust != nullptr && trust->get() == "trusted") projects.emplace_back(key.str());
  }
}

}  // namespace

Result<std::vector<std::string>> discoverConfigs(const Context& ctx, const std::vector<std::string>& homes,
                                                 const std::vector<std::string>& projects) {
  std::vector<std::string> found;
  std::vector<std::string> projectList = projects;

  for (const std::string& home : homes) {
    const std::string file = paths::join(home, codex::kConfigFile);
    if (Status safe = files::safePath(file, ctx.disk); !safe) return safe.error();
    Result<ConfigDocument> document = readConfig(file, ctx.disk);
    if (!document) return Error::wrap(file, document.error());
    found.push_back(file);

    Result<std::vector<platform::DirEntry>> entries = ctx.disk.listDirectory(home);
    if (entries) {
      for (const platform::DirEntry& entry : *entries) {
        if (isProfileFileName(entry.name)) found.push_back(paths::join(home, entry.name));
      }
    } else if (!entries.error().notFound()) {
      return entries.error();
    }
    appendTrustedProjects(document->table, projectList);
  }

  for (const std::string& project : projectList) {
    if (!paths::isAbsolute(project)) return Error(kProjectNotAbsolute + project);
    std::string dir = paths::clean(project);
    for (;;) {
      const std::string file = paths::join(paths::join(dir, codex::kProjectFolder), codex::kConfigFile);
      Result<platform::FileKind> kind = ctx.disk.examine(file);
      if (!kind) return kind.error();
      if (*kind != platform::FileKind::missing) found.push_back(file);
      std::string up = paths::parent(dir);
      if (up == dir) break;
      dir = std::move(up);
    }
  }

  Result<std::vector<std::string>> unique = uniquePaths(found);
  if (!unique) return unique.error();
  std::sort(unique->begin(), unique->end());
  if (unique->size() > kMaxConfigFiles) return Error(kTooManyConfigFiles);
  return unique;
}

}  // namespace orvel::config
