// libFuzzer target over the catalog transform: the gateway's answer to the catalog request, turned
// into the bytes of "models.json".
// The input is the response body; when it holds a NUL byte, what comes before the first NUL is the
// token (if it passes the token rule) and the rest is the body.
// Properties: nothing crashes or hangs; a refusal is one of the user messages of the catalog; a
// catalog is valid compact JSON with "models" alone, holds the target model once, sorted and with
// "priority" 0, never holds the token, and comes out unchanged when read and written again (fed
// back as a body); and for every body without repeated member names, nlohmann's reading of it
// predicts the exact outcome: the message, or each element kept in its order with its members in
// theirs, the target's sorted with "priority" 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/token.h"
#include "gateway/catalog.h"
#include "support/json_reference.h"

namespace {

// The messages of the catalog transform, as the user reads them.
constexpr char kAbnormalText[] = "模型目录同步失败：响应异常";
constexpr char kFormatText[] = "模型目录同步失败：格式异常";
constexpr char kModelInfoText[] = "模型目录同步失败：模型信息异常";
constexpr char kNoTargetText[] = "模型目录不包含 GPT-6.2-Astra，未修改配置";
constexpr char kEncodingText[] = "模型目录编码失败";

constexpr char kDefaultToken[] = "orvel-fuzz-token-5f2c9a7e41d0b8c3";
constexpr char kTarget[] = "gpt-6.2-astra";

using nlohmann::ordered_json;
using orvel::test::JsonReference;

void check(bool condition) {
  if (!condition) std::abort();
}

// What the body should give, read by nlohmann: a message, or the catalog as a tree. Empty
// `message` and a null `catalog`: no prediction (repeated names, numbers out of range).
struct Expected {
  std::string message;
  ordered_json catalog;
};

Expected predict(std::string_view body, std::string_view token) {
  if (body.find(token) != std::string_view::npos) return {kAbnormalText, {}};
  const JsonReference ref = orvel::test::referenceRead(body);
  if (ref.kind == JsonReference::invalid) return {kFormatText, {}};
  if (ref.kind != JsonReference::valid || ref.duplicates) return {};
  const ordered_json& top = ref.value;
  if (!top.is_object() || !top.contains("models")) return {kFormatText, {}};
  const ordered_json& models = top["models"];
  if (!models.is_array() || models.empty()) return {kFormatText, {}};
  ordered_json out = ordered_json::array();
  std::vector<std::string> slugs;
  bool found = false;
  for (const ordered_json& element : models) {
    if (!element.is_object()) return {kModelInfoText, {}};
    const auto field = [&](const char* name) -> const ordered_json* {
      const auto it = element.find(name);
      return it == element.end() ? nullptr : &*it;
    };
    const ordered_json* slug = field("slug");
    const ordered_json* name = field("display_name");
    if (slug == nullptr || name == nullptr || !slug->is_string() || !name->is_string()) return {kModelInfoText, {}};
    const std::string& s = slug->get_ref<const std::string&>();
    if (s.empty() || name->get_ref<const std::string&>().empty()) return {kModelInfoText, {}};
    for (const std::string& seen : slugs) {
      if (seen == s) return {kModelInfoText, {}};
    }
    slugs.push_back(s);
    if (s == kTarget) {
      // Its own members in byte order of their names; the values as they were.
      std::map<std::string, ordered_json> members;
      for (const auto& member : element.items()) members.emplace(member.key(), member.value());
      members["priority"] = 0;
      ordered_json sorted = ordered_json::object();
      for (const auto& [member, value] : members) sorted[member] = value;
      out.push_back(sorted);
      found = true;
    } else {
      out.push_back(element);
    }
  }
  if (!found) return {kNoTargetText, {}};
  return {"", ordered_json{{"models", out}}};
}

void checkCatalog(const std::string& file, std::string_view token) {
  // Valid, compact, free of the token.
  check(orvel::json::whole(file));
  std::string compacted;
  orvel::json::compact(file, compacted);
  check(compacted == file);
  check(file.find(token) == std::string::npos);
  // "models" alone, an array holding the target once: members in byte order, "priority" 0.
  check(file.starts_with("{\"models\":[") && file.ends_with("]}"));
  int targets = 0;
  orvel::json::Reader top(file);
  const bool read = top.object([&](const std::string& name, std::string_view models) {
    check(name == "models");
    return orvel::json::Reader(models).array([&](std::string_view element) {
      std::string slug, previous, priority;
      bool first = true, sorted = true;
      check(orvel::json::Reader(element).object([&](const std::string& member, std::string_view raw) {
        if (member == "slug") check(orvel::json::Reader(raw).string(&slug));
        if (member == "priority") priority = raw;
        sorted = sorted && (first || previous < member);
        previous = member;
        first = false;
        return true;
      }));
      if (slug == kTarget) {
        ++targets;
        check(sorted && priority == "0");
      }
      return true;
    });
  });
  check(read && targets == 1);
  // Read and written again, the same bytes.
  const auto again = orvel::gateway::catalogFile(file, token);
  check(again.ok() && *again == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view token = kDefaultToken;
  std::string_view body = input;
  if (const auto nul = input.find('\0'); nul != std::string_view::npos && orvel::validToken(input.substr(0, nul))) {
    token = input.substr(0, nul);
    body = input.substr(nul + 1);
  }

  const auto result = orvel::gateway::catalogFile(body, token);
  const Expected expected = predict(body, token);
  if (!result) {
    const std::string& message = result.error().message();
    check(message == kAbnormalText || message == kFormatText || message == kModelInfoText ||
          message == kNoTargetText || message == kEncodingText);
    if (!expected.message.empty()) {
      check(message == expected.message);
    } else if (!expected.catalog.is_null()) {
      // A catalog that would hold the token: with a token that cannot occur in any catalog, the
      // same body gives one, and it holds the first token.
      check(message == kAbnormalText);
      const auto other = orvel::gateway::catalogFile(body, std::string(16, '\x01'));
      check(other.ok() && other->find(token) != std::string::npos);
    }
    return 0;
  }
  checkCatalog(*result, token);
  check(expected.message.empty());
  if (!expected.catalog.is_null()) {
    const ordered_json got = ordered_json::parse(*result);
    check(got == expected.catalog);
  }
  return 0;
}
