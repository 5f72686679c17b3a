#include "monitor/alert.h"

namespace orvel::monitor {

namespace {

constexpr char kModelMismatchAlert[] =
    "模型与固化设置不匹配。切换模型名不会切换 Key/接口；请打开 Orvel 连接器检查。Grok 请用 Cursor 分组及 Cursor "
    "Orvel，GPT 请用 OpenAI 分组。";
constexpr char kRateLimitedAlert[] =
    "Codex 返回 429，请停止反复重试并核对 Key 分组、模型和额度。429 不能单独证明 Key 错配或被封；请打开连接器检查。";
constexpr char kGenericAlert[] = "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：";

bool holds(std::string_view codes, std::string_view code) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = codes.find(',', from);
    const std::string_view item = codes.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    if (item == code) return true;
    if (comma == std::string_view::npos) return false;
    from = comma + 1;
  }
}

}  // namespace

std::string alertMessage(std::string_view codes) {
  if (holds(codes, "model_mismatch")) return kModelMismatchAlert;
  if (holds(codes, "rate_limited")) return kRateLimitedAlert;
  return std::string(kGenericAlert) + std::string(codes);
}

}  // namespace orvel::monitor
