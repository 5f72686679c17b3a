#pragma once

namespace orvel::connect {

inline constexpr char kForcedChatGpt[] = "原配置强制使用 ChatGPT 登录，请先由配置管理员确认网关接入";
inline constexpr char kAlreadyConnected[] = "已经配置过 Orvel；更换 Token 或重新连接前，请先点“恢复原配置”";
inline constexpr char kProviderTaken[] = "原配置已使用 orvel-connect 名称，未覆盖";
inline constexpr char kProfileMissing[] = "原配置选择的 profile 不存在，未修改";
inline constexpr char kCannotProtect[] = "无法保护 Token，未修改";
inline constexpr char kChangedDuringConnect[] = "配置在操作期间发生变化，已停止；请恢复后再试";

inline constexpr char kNoReceipt[] = "没有本工具创建的恢复记录";
// Tells "nothing to restore" apart from the other failures of restore (never reported).
inline constexpr char kNoReceiptCode[] = "no_connect_receipt";
inline constexpr char kReceiptDamaged[] = "恢复记录损坏，未修改";
inline constexpr char kRestoreConflict[] =
    "Orvel 连接配置已被其他程序修改，未覆盖；原配置备份位于 orvel-connect/config.before.toml";
inline constexpr char kChangedDuringRestore[] = "配置在恢复期间发生变化，未覆盖";

}  // namespace orvel::connect
