#pragma once

namespace orvel::entry {

inline constexpr char kConnected[] =
    "已连接 Orvel。请保存正在进行的任务，然后完全退出并重新打开 Codex。\n"
    "原聊天和权限设置已保留。模型用量计入 Orvel 账号。";
inline constexpr char kRestored[] = "已恢复原连接配置，并移除本工具保存的 Token。请自行重启 Codex。";
inline constexpr char kNotCompleted[] = "未完成：";
inline constexpr char kNotAllCompleted[] = "未全部完成：";
inline constexpr char kUnsupported[] = "Unsupported option";
inline constexpr char kUnexpected[] = "程序遇到意外错误，已停止";

}  // namespace orvel::entry
