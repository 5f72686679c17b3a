// Moving legacy embedded profiles out of a home's config.toml: each `profiles` table into its own
// NAME.config.toml, the profile in force into config.toml itself, and the keys `profile` and
// `profiles` removed. Only plans: the result is a list of recorded changes per file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/change.h"
#include "config/key_path.h"
#include "config/toml_types.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::config {

inline constexpr char kForcedChatGptNotBypassed[] = "配置强制 ChatGPT 登录，未绕过此限制";
inline constexpr char kMigrateOutsideHome[] = "旧 profile 必须在用户 config.toml 中迁移，请先核对：";
inline constexpr char kProfilesNotTable[] = "旧 profiles 不是配置表，未迁移";
inline constexpr char kProfileNameInvalid[] = "旧 profile 名称不符合新版本规则，未迁移";
inline constexpr char kProfileNested[] = "旧 profile 包含无效或嵌套配置，未迁移";
inline constexpr char kProfileSameFile[] = "旧 profile 名称在本系统上指向同一文件，未迁移";
inline constexpr char kDefaultProfileNameInvalid[] = "旧默认 profile 名称无效，未迁移";
inline constexpr char kDefaultProfileMissing[] = "旧默认 profile 不存在或无效，未迁移";
inline constexpr char kProfileTypeConflict[] = "旧 profile 与现有字段类型冲突，未迁移";
inline constexpr char kProfileValueConflict[] = "旧 profile 与同名独立文件冲突，未覆盖；请先核对该 profile";

// The planned migration of one file: the edits in order, and the file's bytes when planned
// (empty when it did not exist).
struct LegacyMigration {
  std::vector<Change> Changes;
  std::string Before;
};

// Keyed by the file's path as built: a home's config.toml as passed in, a profile file as the
// folder of that config.toml joined with NAME.config.toml.
using MigrationPlan = std::map<std::string, LegacyMigration>;

// The edits this program recorded in files of an earlier pin, by the file's path key. A profile
// file still holding values this program wrote is compared with the profile as it was before
// them: the program's own work, finished or cut short, is never taken for the user's.
using EarlierEdits = std::map<std::string, std::vector<Change>>;

// One or more ASCII letters, digits, '_' and '-'.
bool validProfileName(std::string_view name);
// A Windows device name in any letter case: con, prn, aux, nul, com1-com9, lpt1-lpt9.
bool reservedDeviceName(std::string_view name);

// Plans the migration of every file that holds `profile` or `profiles`; files without them add
// nothing. All or nothing: the first refusal ends it.
Result<MigrationPlan> legacyMigrations(const Context& ctx, const std::vector<std::string>& homes,
                                       const std::vector<std::string>& files, const EarlierEdits& earlier = {});

// What an overlay does with a different value already in the target.
enum class OnDifferentValue {
  refuse,     // the overlay fails: the target's own value is kept (a profile file of its own)
  overwrite,  // the source's value replaces it (the profile in force, into config.toml)
};

// Copies the source's settings into the target under the prefix, in byte order of the keys,
// recording each edit. Tables are merged key by key; equal values are left alone. A table meeting
// a non-table value is refused whatever `different` says. On an error the target may hold part
// of the copy.
Status overlayProfile(Table& target, const Table& source, const KeyPath& prefix, ChangeLog& changes,
                      OnDifferentValue different);

}  // namespace orvel::config
