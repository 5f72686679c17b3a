#include "gateway/catalog.h"

#include <map>
#include <new>
#include <unordered_set>
#include <vector>

#include "config/codex.h"
#include "core/token.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "core/json.h"
#include "gateway/messages.h"
#include "gateway/verify_key.h"
#include "platform/paths.h"

namespace orvel::gateway {
namespace {

// The target element: its members by name (a repeated name keeps its last value), "priority"
// set to 0, written in byte order of the names.
bool rewriteTarget(std::string_view element, std::string& out) {
  std::map<std::string, std::string_view> members;
  if (!json::Reader(element).object([&](const std::string& name, std::string_view raw) {
        members.insert_or_assign(name, raw);
        return true;
      })) {
    return false;
  }
  members.insert_or_assign("priority", "0");
  out += '{';
  bool first = true;
  for (const auto& [name, raw] : members) {
    if (!first) out += ',';
    first = false;
    json::quote(name, out);
    out += ':';
    json::compact(raw, out);
  }
  out += '}';
  return true;
}

Result<std::string> checkedCatalog(std::string_view body) {
  // The whole body is one JSON value; "models" (the last one written) is taken as it stands.
  // Its elements are collected while the body is checked, in one walk.
  json::Reader top(body);
  top.skipSpace();
  std::vector<std::string_view> elements;
  bool haveModels = false;  // the last "models" is a non-empty array
  bool valid;
  if (top.peek() == '{') {
    valid = top.members([&](const std::string& name) {
      if (name != "models") return top.value();
      elements.clear();
      haveModels = top.peek() == '[';
      if (!haveModels) return top.value();
      return top.array([&](std::string_view element) {
        elements.push_back(element);
        return true;
      });
    });
  } else {
    valid = top.value();  // any other valid value is the wrong shape
  }
  top.skipSpace();
  if (!valid || !top.atEnd() || !haveModels || elements.empty()) return Error(kCatalogFormat);

  std::string out;
  out.reserve(body.size());
  out += "{\"models\":[";
  std::unordered_set<std::string> slugs;
  slugs.reserve(elements.size());
  bool found = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string_view element = elements[i];
    if (element.front() != '{') return Error(kCatalogModelInfo);
    std::string slug, displayName;
    bool typed = true;
    json::Reader(element).object([&](const std::string& name, std::string_view raw) {
      std::string* field = name == "slug" ? &slug : name == "display_name" ? &displayName : nullptr;
      if (field && !json::Reader(raw).string(field)) typed = false;
      return typed;
    });
    if (!typed || slug.empty() || displayName.empty()) return Error(kCatalogModelInfo);
    if (!slugs.insert(slug).second) return Error(kCatalogModelInfo);
    if (i > 0) out += ',';
    if (slug == codex::kModel) {
      if (!rewriteTarget(element, out)) return Error(kCatalogModelInfo);
      found = true;
    } else {
      json::compact(element, out);
    }
  }
  if (!found) return Error(kCatalogNoTarget);
  out += "]}";
  return out;
}

}  // namespace

Result<std::string> catalogFile(std::string_view body, std::string_view token) {
  if (body.size() > kCatalogMaxBytes) return Error(kCatalogAbnormal);
  if (!token.empty() && body.find(token) != std::string_view::npos) return Error(kCatalogAbnormal);
  try {
    auto file = checkedCatalog(body);
    // Taking out white space, sorting the target's members and decoding their names can bring
    // together in the file what the body held apart: the file must not hold the token either.
    if (file && !token.empty() && file->find(token) != std::string::npos) return Error(kCatalogAbnormal);
    return file;
  } catch (const std::bad_alloc&) {
    return Error(kCatalogEncoding);
  }
}

Status refreshCatalog(const Context& ctx, const CodexHome& c, const std::string& token,
                      const NetworkClient& client) {
  if (!validToken(token)) return Error(kCatalogTokenFormat);
  GatewayRequest request;
  request.method = "GET";
  request.path = kCatalogPath;
  request.token = token;
  request.cap = kCatalogMaxBytes + 1;  // one byte more shows a body that is too long
  auto response = client.send(request);
  if (!response) return Error(kCatalogConnect);
  if (response->status != 200) return Error(kCatalogRefused);
  if (!response->read) return Error(kCatalogAbnormal);
  auto file = catalogFile(response->body, token);
  if (!file) return file.error();
  return files::atomicWrite(paths::join(c.stateDir, codex::kCatalogFile), *file, files::kDataMode, ctx.disk, ctx.random);
}

Status syncCatalog(const Context& ctx, const CodexHome& c, const std::string& token, const NetworkClient& client) {
  auto held = files::lock(c, ctx.disk);
  if (!held) return held.error();
  return refreshCatalog(ctx, c, token, client);
}

}  // namespace orvel::gateway
