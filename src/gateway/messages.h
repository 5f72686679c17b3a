// The user messages of the three gateway exchanges, exactly as shown.
#pragma once

namespace orvel::gateway {

// Key verification.
inline constexpr char kKeyFormat[] = "请输入完整的 Orvel API Token（不能包含空格或换行）";
inline constexpr char kKeyUnsendable[] =
    "Token 含有本机 Windows 无法原样发送的字符（只能发送英文字母、数字和符号），未保存配置；请检查 Token 是否完整正确";
inline constexpr char kKeyConnectBefore[] = "无法连接 ";
inline constexpr char kKeyConnectAfter[] = "，未保存配置；请检查网络";
inline constexpr char kKeyRejected[] = "Token 无效或没有访问权限，请使用本站 OpenAI 分组的 Token";
inline constexpr char kKeyRateLimited[] =
    "Key 校验接口返回 429，请停止重试并稍后检查额度或联系管理员；不能仅凭 429 判断 Key 分组错误。未保存配置";
inline constexpr char kKeyListMalformed[] = "网关模型列表格式异常，未保存配置";
inline constexpr char kKeyStatusBefore[] = "网关检查失败（HTTP ";
inline constexpr char kKeyStatusAfter[] = "），未保存配置";
inline constexpr char kKeyMismatchBefore[] = "Key 与目标模型不匹配：";
inline constexpr char kKeyMismatchAfter[] =
    "\n本工具连接 GPT-6.2-Astra，请改用自己的 openai-default 分组 Key。未保存配置，也未替换原凭据。";
inline constexpr char kReasonGrok[] =
    "当前 Key 可用 Grok/Cursor 模型，但不包含 GPT-6.2-Astra。使用 Grok 请用 Cursor Orvel 或网页聊天；"
    "官方 Codex 的 Grok 完整兼容尚未验收。";
inline constexpr char kReasonGlm[] =
    "当前 Key 可用 GLM 模型，但不包含 GPT-6.2-Astra。GLM Key 不能用于本工具连接 GPT，也不能仅切换模型名就用于 Grok。";
inline constexpr char kReasonPlain[] = "当前 Key 的模型目录不包含 GPT-6.2-Astra。";

// Model catalog.
inline constexpr char kCatalogTokenFormat[] = "模型目录同步失败：Token 格式无效";
inline constexpr char kCatalogConnect[] = "模型目录同步失败：无法连接 Orvel";
inline constexpr char kCatalogRefused[] = "模型目录同步失败：网关拒绝请求，保留原目录";
inline constexpr char kCatalogAbnormal[] = "模型目录同步失败：响应异常";
inline constexpr char kCatalogFormat[] = "模型目录同步失败：格式异常";
inline constexpr char kCatalogModelInfo[] = "模型目录同步失败：模型信息异常";
inline constexpr char kCatalogNoTarget[] = "模型目录不包含 GPT-6.2-Astra，未修改配置";
inline constexpr char kCatalogEncoding[] = "模型目录编码失败";

// Status report.
inline constexpr char kReportConnect[] = "监控上报失败，请检查网络；后台可能暂时收不到告警";
inline constexpr char kReportRefused[] = "监控上报未通过，后台尚未确认接入";
inline constexpr char kReportAnswer[] = "监控上报响应异常";

}  // namespace orvel::gateway
