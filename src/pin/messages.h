// The messages of pinning, checking and unpinning, exactly as users read them.
#pragma once

namespace orvel::pin {

// The pin receipt.
inline constexpr char kReceiptDamaged[] = "固化恢复记录损坏，已停止";

// Planning.
inline constexpr char kTooManyAfterMigration[] = "迁移后的配置文件超过范围限制，未修改";
inline constexpr char kProfileChangedDuringMigration[] = "profile 在迁移准备期间变化，未修改";

// Applying.
inline constexpr char kNoValidToken[] = "缺少有效 Token，未修改";
inline constexpr char kReceiptTooLarge[] = "固化备份超过安全大小，未修改配置";
inline constexpr char kChangedDuringPin[] = "配置在操作期间变化，固化未完成；请重新检查：";
inline constexpr char kPinIncomplete[] = "固化未完成，可重新修复或恢复：";

// Checking.
inline constexpr char kNotPinned[] = "尚未固化配置";
inline constexpr char kMissingOrUnparsable[] = "配置缺失或无法解析：";
inline constexpr char kLegacyProfileKey[] = "发现当前 Codex 不支持的旧 profile，请固化并迁移：";
inline constexpr char kLegacyProfilesTable[] = "发现旧内嵌 profiles，请固化并迁移：";
inline constexpr char kModelMismatchCode[] = "model_mismatch";
inline constexpr char kModelMismatch[] =
    "模型与固化设置不匹配：此配置已切离 GPT-6.2-Astra。切换模型名称不会切换 Key 或接口；GLM Key 不能调用 "
    "Grok，使用 Grok 请用 Cursor Orvel + Cursor 分组 Key，或网页聊天。继续使用本工具请固化并修复为 "
    "GPT-6.2-Astra + OpenAI 分组 Key。";
inline constexpr char kModelMismatchPath[] = "配置：";
inline constexpr char kDrifted[] = "配置偏离 Orvel，请固化并修复：";
inline constexpr char kNewOverride[] = "发现新增覆盖配置，请固化并修复：";
inline constexpr char kUncovered[] = "发现未固化的配置：";
inline constexpr char kProgramMissing[] = "认证程序缺失，请重新固化";
inline constexpr char kTokenMissing[] = "固化凭据缺失";
inline constexpr char kTokenUnreadable[] = "当前 Windows 用户无法读取固化凭据";

// Unpinning.
inline constexpr char kNoPinReceipt[] = "没有固化恢复记录";
inline constexpr char kOtherEdits[] = "配置另有改动，恢复未执行：";
inline constexpr char kChangedDuringUnpin[] = "恢复期间配置发生变化，已停止";
inline constexpr char kRestoredTaskUnconfirmed[] =
    "配置已恢复，但未能确认 Windows 后台监控任务已删除；请再次恢复，或在任务计划程序中检查并删除任务：";
// Nothing was pinned, but the task a pin may have left could not be confirmed removed.
inline constexpr char kTaskUnconfirmed[] =
    "未能确认 Windows 后台监控任务已删除；请再次恢复，或在任务计划程序中检查并删除任务：";

// What a lone unpin removed of an earlier pin (no pin to undo): the lines after kLeftoversRemoved.
inline constexpr char kLeftoverTask[] = "Windows 后台监控任务：";
inline constexpr char kLeftoverToken[] = "固化凭据：";

}  // namespace orvel::pin
