#include "monitor/classify.h"

#include <cstddef>
#include <string>

#include "core/json.h"
#include "monitor/patterns.h"

namespace orvel::monitor {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Characters that end the authority part of a URL written inside a log line: the path, query and
// fragment markers, white space, and the quotes and brackets that log formats put around a URL.
bool endsAuthority(unsigned char c) {
  return c == '/' || c == '?' || c == '#' || c == '\\' || isSpace(c) || c == '"' || c == '\'' || c == '(' ||
         c == ')' || c == '<' || c == '>' || c == ',' || c == ';' || c == '`' || c == '{' || c == '}' || c < 0x20;
}

// The host of the URL whose "//" authority starts at text[at].
std::string hostAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !endsAuthority(static_cast<unsigned char>(text[end]))) ++end;
  std::string_view authority = text.substr(at, end - at);
  if (const auto userEnd = authority.rfind('@'); userEnd != std::string_view::npos) authority.remove_prefix(userEnd + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    host = close == std::string_view::npos ? host : host.substr(0, close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return lowered(host);
}

// The lower-cased subject's URLs: true when it names none, or one whose host is the gateway's or
// the official API's.
bool urlsAllowed(std::string_view subject, std::string_view gatewayHost) {
  bool named = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t mark = subject.find("://", from);
    if (mark == std::string_view::npos) break;
    from = mark + 3;
    const bool http = (mark >= 4 && subject.substr(mark - 4, 4) == "http") ||
                      (mark >= 5 && subject.substr(mark - 5, 5) == "https");
    if (!http) continue;
    named = true;
    const std::string host = hostAt(subject, mark + 3);
    if (host == kOfficialApiHost || (!gatewayHost.empty() && host == gatewayHost)) return true;
  }
  return !named;
}

// A JSON object line: its "level", "message" and "msg" strings (keys in any letter case, the last
// of equal keys wins). False when the line is no such object.
bool jsonFields(std::string_view text, std::string& level, std::string& message, std::string& msg) {
  if (text.empty() || text.front() != '{') return false;
  json::Reader reader(text);
  const bool ok = reader.object([&](const std::string& name, std::string_view raw) {
    const std::string key = lowered(name);
    std::string* field = key == "level" ? &level : key == "message" ? &message : key == "msg" ? &msg : nullptr;
    if (field == nullptr) return true;
    if (raw == "null") {  // an absent value, as a missing key
      field->clear();
      return true;
    }
    json::Reader value(raw);
    field->clear();
    return value.peek() == '"' && value.string(field);
  });
  if (!ok) return false;
  reader.skipSpace();
  return reader.atEnd();
}

// Codex's own failures to run the authentication command ("provider auth command `…` timed out
// after … ms" and its siblings), in the lower-cased subject.
bool authCommandFailed(std::string_view subject) {
  static constexpr std::string_view kFailures[] = {"` failed to start", "` timed out after", "` exited with status",
                                                   "` produced an empty token", "` wrote non-utf-8 data"};
  const std::size_t at = subject.find("provider auth command `");
  if (at == std::string_view::npos) return false;
  for (std::string_view failure : kFailures) {
    if (subject.find(failure, at) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string urlHost(std::string_view url) {
  const std::string low = lowered(url);
  std::size_t at = 0;
  if (low.rfind("https://", 0) == 0) {
    at = 8;
  } else if (low.rfind("http://", 0) == 0) {
    at = 7;
  } else {
    return "";
  }
  return hostAt(low, at);
}

std::string startupError(std::string_view line, std::string_view gatewayHost) {
  const std::string plain = stripColour(line);
  const std::string_view text = trimmed(plain);

  std::string subject;
  if (levelPrefix(text)) {
    subject = text;
  } else {
    std::string level, message, msg;
    if (!jsonFields(text, level, message, msg)) return "";
    level = lowered(level);
    if (level != "error" && level != "warn") return "";
    subject = message + " " + msg;
  }
  subject = lowered(subject);
  const std::string host = lowered(gatewayHost);

  std::string code;
  if (rateLimit(subject)) {
    code = "rate_limited";
  } else if (authCommandFailed(subject)) {
    code = "auth_401";  // no token could be sent: the gateway would have refused the request
  } else if (contains(subject, "unexpected status 401") || contains(subject, "401 unauthorized") ||
             contains(subject, "incorrect api key provided")) {
    code = contains(subject, kOfficialApiHost) ? "official_401" : "auth_401";
  } else if (contains(subject, "proxy connect aborted") || contains(subject, "error sending request for url")) {
    code = "network_error";
  }
  if (code.empty() || !urlsAllowed(subject, host)) return "";
  return code;
}

}  // namespace orvel::monitor
