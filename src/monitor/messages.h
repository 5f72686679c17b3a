// The monitor's own texts, exactly as users and the watch cycle see them.
#pragma once

namespace orvel::monitor {

inline constexpr char kStateDamaged[] = "监控状态损坏，需重新检查";
// The code that tells a damaged state from a state that cannot be read (never reported).
inline constexpr char kStateDamagedCode[] = "monitor_state_damaged";
inline constexpr char kLogScopeLimit[] = "log scope limit";
inline constexpr char kLogNotFolder[] = "日志位置不是文件夹：";

inline constexpr char kDamagedStateFile[] = "monitor-state-damaged.json";  // a damaged state, set aside

}  // namespace orvel::monitor
