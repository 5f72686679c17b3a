// Finding every Codex configuration file that can take effect for this user: the homes in force
// (the default one, this run's, the process's CODEX_HOME and the persistent User and Machine
// values), each home's config.toml and profile files, and the config.toml of each trusted
// project's .codex folder and of its parents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "core/error.h"

namespace orvel::config {

inline constexpr std::size_t kMaxConfigFiles = 200;

inline constexpr char kRelativeConfigPath[] = "发现相对配置路径，请先改为绝对路径；未修改";
inline constexpr char kPersistentHomeUnchecked[] = "无法检查持久 CODEX_HOME，未宣称已覆盖所有入口";
inline constexpr char kUnresolvedVariable[] = "CODEX_HOME 含未解析变量，请改为绝对路径";
inline constexpr char kProjectNotAbsolute[] = "项目路径不是本系统的绝对路径，未修改：";
inline constexpr char kTooManyConfigFiles[] = "配置文件超过 200 个，停止自动修改";

// The path rules discovery works with: which paths are absolute, and the lexical cleaning.
struct PathRules {
  bool (*isAbsolute)(std::string_view);
  std::string (*clean)(std::string_view);
};
// Drive and UNC paths, '\' written out (the Windows build's rules, testable on every build).
extern const PathRules kWindowsPathRules;
// "/" paths (the POSIX stand-in's rules).
extern const PathRules kPosixPathRules;
// The rules of the system the program runs on.
const PathRules& systemPathRules();

// Empty paths skipped; a relative path fails; each path cleaned; later paths with the same
// pathKey dropped (the first form seen stays). First-seen order.
Result<std::vector<std::string>> uniquePaths(const std::vector<std::string>& paths, const PathRules& rules);
Result<std::vector<std::string>> uniquePaths(const std::vector<std::string>& paths);

// Every Codex home that can be in force, beginning with the default home (the user's home
// directory joined with ".codex"), then `home`, the process's CODEX_HOME and the persistent values.
Result<std::vector<std::string>> configuredHomes(const Context& ctx, const std::string& home);

// Whether a directory entry's name makes it a profile file ("NAME.config.toml", ".config.toml" too).
bool isProfileFileName(std::string_view name);

// Every configuration file of the homes and of the given and trusted projects, sorted by byte
// order; at most kMaxConfigFiles.
Result<std::vector<std::string>> discoverConfigs(const Context& ctx, const std::vector<std::string>& homes,
                                                 const std::vector<std::string>& projects);

}  // namespace orvel::config
