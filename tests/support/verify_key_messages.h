// Key verification's messages for a 200 answer whose model list is not accepted, as the user reads
// them: the test of key verification and the fuzz target of the model list both expect these.
#pragma once

namespace orvel::test {

inline constexpr char kKeyListMalformedText[] = "网关模型列表格式异常，未保存配置";
inline constexpr char kMismatchPlain[] =
    "Key 与目标模型不匹配：当前 Key 的模型目录不包含 GPT-6.2-Astra。\n"
    "本工具连接 GPT-6.2-Astra，请改用自己的 openai-default 分组 Key。未保存配置，也未替换原凭据。";
inline constexpr char kMismatchGrok[] =
    "Key 与目标模型不匹配：当前 Key 可用 Grok/Cursor 模型，但不包含 GPT-6.2-Astra。使用 Grok 请用 Cursor Orvel "
    "或网页聊天；官方 Codex 的 Grok 完整兼容尚未验收。\n"
    "本工具连接 GPT-6.2-Astra，请改用自己的 openai-default 分组 Key。未保存配置，也未替换原凭据。";
inline constexpr char kMismatchGlm[] =
    "Key 与目标模型不匹配：当前 Key 可用 GLM 模型，但不包含 GPT-6.2-Astra。GLM Key 不能用于本工具连接 GPT，"
    "也不能仅切换模型名就用于 Grok。\n"
    "本工具连接 GPT-6.2-Astra，请改用自己的 openai-default 分组 Key。未保存配置，也未替换原凭据。";

}  // namespace orvel::test
