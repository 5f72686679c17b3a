#include "gateway/verify_key.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "config/codex.h"
#include "core/token.h"
#include "core/json.h"
#include "gateway/messages.h"
#include "platform/http.h"

namespace orvel::gateway {
namespace {

// The ids of a model list response: an object whose "data" (missing or null: empty) is an array
// of objects whose "id" (missing: empty) is a string. A null element or a null id is the wrong
// type, not an empty id. Later duplicate members win. Nothing else is interpreted.
std::optional<std::vector<std::string>> modelIds(std::string_view text) {
  json::Reader top(text);
  top.skipSpace();
  if (top.peek() != '{') return std::nullopt;
  std::string_view data = "null";
  if (!top.object([&](const std::string& name, std::string_view raw) {
        if (name == "data") data = raw;
        return true;
      })) {
    return std::nullopt;
  }
  std::vector<std::string> ids;
  if (data == "null") return ids;
  json::Reader list(data);
  if (list.peek() != '[') return std::nullopt;
  const bool ok = list.array([&](std::string_view element) {
    if (element.front() != '{') return false;
    std::string id;
    const bool fine = json::Reader(element).object([&](const std::string& name, std::string_view raw) {
      if (name != "id") return true;
      return json::Reader(raw).string(&id);
    });
    ids.push_back(std::move(id));
    return fine;
  });
  if (!ok) return std::nullopt;
  return ids;
}

std::string mismatch(const std::vector<std::string>& ids) {
  const char* reason = kReasonPlain;
  for (const auto& id : ids) {
    if (id.starts_with("grok-")) {
      reason = kReasonGrok;
      break;
    }
    if (id.starts_with("glm-")) reason = kReasonGlm;
  }
  return std::string(kKeyMismatchBefore) + reason + kKeyMismatchAfter;
}

}  // namespace

Status verifyKey(const std::string& token, const NetworkClient& client) {
  if (!validToken(token)) return Error(kKeyFormat);
  // Refused here rather than by the client, whose refusal reads as a network failure.
  if (!platform::httpSendsAnyHeaderByte() &&
      std::any_of(token.begin(), token.end(), [](char b) { return (static_cast<unsigned char>(b) & 0x80) != 0; })) {
    return Error(kKeyUnsendable);
  }
  GatewayRequest request;
  request.method = "GET";
  request.path = kModelListPath;
  request.token = token;
  request.cap = kModelListCap;
  request.firstValue = true;
  auto response = client.send(request);
  if (!response) return Error(std::string(kKeyConnectBefore) + client.host() + kKeyConnectAfter);
  return modelListVerdict(response->status, response->body);
}

Status modelListVerdict(int status, std::string_view body) {
  switch (status) {
    case 401:
    case 403: return Error(kKeyRejected);
    case 429: return Error(kKeyRateLimited);
    case 200: break;
    default: return Error(kKeyStatusBefore + std::to_string(status) + kKeyStatusAfter);
  }
  // Only the first value counts; a read that broke off shows as a value cut short.
  json::Reader first(body);
  std::string_view value;
  if (!first.value(value)) return Error(kKeyListMalformed);
  const auto ids = modelIds(value);
  if (!ids) return Error(kKeyListMalformed);
  for (const auto& id : *ids) {
    if (id == codex::kModel) return success();
  }
  return Error(mismatch(*ids));
}

}  // namespace orvel::gateway
