// The line classifier over one table: real lines that Codex 0.169.0 wrote (a session against a
// loopback gateway on 127.0.0.1 that answered 401, on a machine without internet), the documented
// shapes of error and warning lines, JSON lines, colour codes, and hostile bytes.
#include <gtest/gtest.h>

#include <string>

#include "monitor/classify.h"
#include "monitor/patterns.h"

namespace orvel::monitor {
namespace {

// Lines copied from the text log "codex-tui.log" of Codex 0.169.0.
const std::string kUpdateCheck =
    "2026-12-15T15:03:12.115407Z ERROR codex_tui::updates: Failed to update version: error sending request for "
    "url (https://api.github.com/repos/openai/codex/releases/latest)";
const std::string kPluginGit =
    "2026-12-15T15:03:12.217872Z  WARN codex_core_plugins::startup_sync: git sync failed for curated plugin sync; "
    "falling back to GitHub HTTP error=git ls-remote curated plugins repo failed with status exit status: 128: "
    "fatal: unable to access 'https://github.com/openai/plugins.git/': Could not resolve host: github.com";
const std::string kPluginHttp =
    "2026-12-15T15:03:12.245561Z  WARN codex_core_plugins::startup_sync: GitHub HTTP sync failed for curated "
    "plugin sync; falling back to export archive error=failed to get curated plugins repository from "
    "https://api.github.com/repos/openai/plugins: error sending request for url "
    "(https://api.github.com/repos/openai/plugins) "
    "backup_archive_api_url=\"https://chatgpt.com/backend-api/plugins/export/curated\"";
const std::string kPluginManager =
    "2026-12-15T15:03:12.271620Z  WARN codex_core_plugins::manager: failed to sync curated plugins repo: git sync "
    "failed for curated plugin sync: git ls-remote curated plugins repo failed with status exit status: 128: "
    "fatal: unable to access 'https://github.com/openai/plugins.git/': Could not resolve host: github.com; GitHub "
    "HTTP sync failed for curated plugin sync: failed to get curated plugins repository from "
    "https://api.github.com/repos/openai/plugins: error sending request for url "
    "(https://api.github.com/repos/openai/plugins); export archive sync failed for curated plugin sync: failed to "
    "get curated plugins export archive metadata from https://chatgpt.com/backend-api/plugins/export/curated: "
    "error sending request for url (https://chatgpt.com/backend-api/plugins/export/curated)";
const std::string kRetry401 =
    "2026-12-15T15:03:48.975567Z  WARN session_loop{thread_id=01a27a3a-a0be-7c13-88fe-5a4b79d588a5}:"
    "submission_dispatch{otel.name=\"op.dispatch.turn_input\" submission.id=\"01a27a3b-2f0f-71c0-8594-1890d506e8f5\" "
    "codex.op=\"turn_input\"}:turn{otel.name=\"session_task.turn\" thread.id=01a27a3a-a0be-7c13-88fe-5a4b79d588a5 "
    "turn.id=01a27a3b-2f0f-71c0-8594-1890d506e8f5 model=gpt-6.2-astra codex.turn.reasoning_effort=high}: "
    "codex_core::responses_retry: stream disconnected - retrying sampling request (1/5 in 218ms)... "
    "turn_id=01a27a3b-2f0f-71c0-8594-1890d506e8f5 retries=1 max_retries=5 sampling_error=unexpected status 401 "
    "Unauthorized: Invalid token, url: http://127.0.0.1:18932/v1/responses";
const std::string kTurnError401 =
    "2026-12-15T15:03:55.838684Z  INFO session_loop{thread_id=01a27a3a-a0be-7c13-88fe-5a4b79d588a5}:"
    "submission_dispatch{otel.name=\"op.dispatch.turn_input\" submission.id=\"01a27a3b-2f0f-71c0-8594-1890d506e8f5\" "
    "codex.op=\"turn_input\"}:turn{otel.name=\"session_task.turn\" thread.id=01a27a3a-a0be-7c13-88fe-5a4b79d588a5 "
    "turn.id=01a27a3b-2f0f-71c0-8594-1890d506e8f5 model=gpt-6.2-astra codex.turn.reasoning_effort=high}: "
    "codex_core::session::turn: Turn error: unexpected status 401 Unauthorized: Invalid token, url: "
    "http://127.0.0.1:18932/v1/responses";

struct Case {
  const char* name;
  std::string line;
  std::string gatewayHost;
  std::string want;
};

const Case kCases[] = {
    // Real lines.
    {"codex update check, GitHub unreachable", kUpdateCheck, "127.0.0.1", ""},
    {"plugin sync over git, GitHub unreachable", kPluginGit, "127.0.0.1", ""},
    {"plugin sync over HTTP, GitHub and ChatGPT unreachable", kPluginHttp, "127.0.0.1", ""},
    {"plugin manager summary", kPluginManager, "127.0.0.1", ""},
    {"retry after a 401 from the gateway", kRetry401, "127.0.0.1", "auth_401"},
    {"the same 401 when the gateway is elsewhere", kRetry401, "orvel.example.com", ""},
    {"turn error at INFO level", kTurnError401, "127.0.0.1", ""},
    {"update check when the gateway host is GitHub's own",  // proves the URL rule, not the text
     kUpdateCheck, "api.github.com", "network_error"},

    // Documented shapes.
    {"stamp, ERROR, 401", "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401", "", "auth_401"},
    {"stamp, ERROR, 401 with the official host",
     "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401 from api.openai.com", "", "official_401"},
    {"401 with an official URL", "ERROR unexpected status 401 Unauthorized, url: https://api.openai.com/v1/responses",
     "orvel.example.com", "official_401"},
    {"401 unauthorized", "WARN 401 Unauthorized", "", "auth_401"},
    {"incorrect api key", "ERROR Incorrect API key provided: sk-****", "", "auth_401"},
    {"stamp with a space", "2025-06-01 08:00:00 WARN x unexpected status 401", "", "auth_401"},
    {"stamp with a lower-case t", "2025-06-01t08:00:00z warn x unexpected status 401", "", "auth_401"},
    {"rate limit: unexpected status", "ERROR unexpected status 429 Too Many Requests", "", "rate_limited"},
    {"rate limit: spaces before 429", "ERROR unexpected status \t 429", "", "rate_limited"},
    {"rate limit: needs a space before 429", "ERROR unexpected status429", "", ""},
    {"rate limit: last status", "ERROR retries exhausted, last status: 429", "", "rate_limited"},
    {"rate limit: last status without a space", "ERROR last status:429", "", "rate_limited"},
    {"rate limit: 4290 is no 429", "ERROR last status: 4290", "", ""},
    {"rate limit: too many requests", "WARN got 429 too many requests", "", "rate_limited"},
    {"rate limit: x429 is no 429", "WARN got x429 too many requests", "", ""},
    {"rate limit before 401", "ERROR unexpected status 429; earlier unexpected status 401", "", "rate_limited"},
    {"rate limit with the gateway URL", "ERROR unexpected status 429, url: https://gw.example/v1/responses",
     "gw.example", "rate_limited"},
    {"rate limit from GitHub", "WARN unexpected status 429, url: https://api.github.com/repos", "gw.example", ""},
    {"proxy", "ERROR proxy connect aborted", "", "network_error"},
    {"request to the gateway", "ERROR error sending request for url (http://127.0.0.1:47720/v1/models)",
     "127.0.0.1", "network_error"},
    {"gateway URL in capitals with a trailing dot",
     "ERROR error sending request for url (HTTPS://GW.Example./v1)", "gw.example", "network_error"},
    {"user information before another host",
     "ERROR error sending request for url (https://gw.example@evil.example/)", "gw.example", ""},
    {"gateway name as a prefix of another host",
     "ERROR error sending request for url (https://gw.example.evil.example/)", "gw.example", ""},
    {"one of two URLs is the gateway's",
     "ERROR error sending request for url (https://api.github.com/x) via https://gw.example:8443/", "gw.example",
     "network_error"},
    {"no startup failure", "ERROR something else went wrong", "", ""},

    // The authentication command failing: the token never left the machine.
    {"auth command timed out", "ERROR codex_login: provider auth command `C:\\p\\orvel-pin-1.2.0.exe` timed out after 5000 ms",
     "gw.example", "auth_401"},
    {"auth command exit status", "ERROR codex_login: provider auth command `pin.exe` exited with status exit status: 1",
     "", "auth_401"},
    {"auth command empty token", "ERROR codex_login: provider auth command `pin.exe` produced an empty token", "",
     "auth_401"},
    {"auth command not started", "ERROR codex_login: provider auth command `pin.exe` failed to start: not found", "",
     "auth_401"},
    {"auth command output not UTF-8", "ERROR codex_login: provider auth command `pin.exe` wrote non-UTF-8 data to stdout",
     "", "auth_401"},
    {"auth command without a failure", "WARN codex_login: provider auth command `pin.exe` is slow", "", ""},
    {"failure words before the command", "ERROR timed out after 5 ms; provider auth command `pin.exe`", "", ""},

    // Level words.
    {"WARNING is no WARN", "WARNING: unexpected status 401", "", ""},
    {"warn with a colon", "warn: unexpected status 401", "", "auth_401"},
    {"ERRORS is no ERROR", "ERRORS unexpected status 401", "", ""},
    {"ERROR_x is no ERROR", "2025-06-01T08:00:00Z ERROR_x unexpected status 401", "", ""},
    {"no level", "unexpected status 401", "", ""},
    {"level later in the line", "INFO ERROR unexpected status 401", "", ""},
    {"leading white space", "  \t2025-06-01T08:00:00Z  ERROR unexpected status 401", "", "auth_401"},
    {"carriage return at the end", "ERROR unexpected status 401\r", "", "auth_401"},
    {"colour codes around the level", "\x1b[2m2025-06-01T08:00:00Z\x1b[0m \x1b[31mERROR\x1b[0m unexpected status 401",
     "", "auth_401"},
    {"colour code inside the text", "ERROR unexpected \x1b[1;33mstatus 429", "", "rate_limited"},
    {"unfinished colour code stays", "ERROR unexpected\x1b[31 status 401", "", ""},

    // JSON lines.
    {"JSON WARN 429", R"({"level":"WARN","message":"429 TOO Many Requests"})", "", "rate_limited"},
    {"JSON error in msg", R"({"level":"error","msg":"unexpected status 401"})", "", "auth_401"},
    {"JSON keys in capitals", R"({"LEVEL":"Error","MSG":"error sending request for url"})", "", "network_error"},
    {"JSON message and msg joined", R"({"level":"warn","message":"unexpected status","msg":"429"})", "",
     "rate_limited"},
    {"JSON info", R"({"level":"info","message":"unexpected status 401"})", "", ""},
    {"JSON without level", R"({"message":"unexpected status 401"})", "", ""},
    {"JSON level not a string", R"({"level":3,"message":"unexpected status 401"})", "", ""},
    {"JSON message not a string", R"({"level":"error","message":["unexpected status 401"]})", "", ""},
    {"JSON with text after it", R"({"level":"error","message":"unexpected status 401"} x)", "", ""},
    {"JSON last key wins", R"({"level":"info","Level":"error","message":"unexpected status 401"})", "",
     "auth_401"},
    {"JSON other keys ignored", R"({"ts":1,"fields":{"a":[1,2]},"level":"error","message":"401 unauthorized"})", "",
     "auth_401"},
    {"JSON URL to GitHub", R"j({"level":"error","message":"error sending request for url (https://api.github.com/x)"})j",
     "gw.example", ""},
    {"JSON array", R"([{"level":"error","message":"unexpected status 401"}])", "", ""},
    {"JSON escapes", R"({"level":"\u0065rror","message":"unexpected status 401"})", "", "auth_401"},

    // Hostile bytes.
    {"empty", "", "", ""},
    {"white space only", " \t\r\v\f", "", ""},
    {"NUL bytes", std::string("ERROR \0\0 unexpected status 401", 30), "", "auth_401"},
    {"invalid UTF-8", "ERROR \xff\xfe\xc3 unexpected status 401", "", "auth_401"},
    {"invalid UTF-8 in JSON", "{\"level\":\"error\",\"message\":\"\xff unexpected status 401\"}", "", ""},
    {"unterminated JSON", R"({"level":"error","message":"unexpected status 401)", "", ""},
};

TEST(StartupError, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(startupError(c.line, c.gatewayHost), c.want) << c.name;
  }
}

TEST(StartupError, LongLinesStayLinear) {
  // Each of these would take minutes with a matcher that backtracks per character.
  const std::size_t mib = std::size_t{1} << 20;
  struct Long {
    const char* name;
    std::string line;
    std::string want;
  };
  const Long cases[] = {
      {"one MiB of letters", "ERROR " + std::string(mib, 'a') + " unexpected status 401", "auth_401"},
      {"stamp then carriage returns", "2025-06-01T" + std::string(mib, '\r') + "x", ""},
      {"stamp then vertical tabs then WARN", "2025-06-01T" + std::string(mib, '\v') + "WARN 401 unauthorized",
       "auth_401"},
      {"repeated rate-limit openings", "ERROR " + [] {
         std::string s;
         while (s.size() < (1u << 20)) s += "unexpected status last status:429x ";
         return s;
       }(), ""},
      {"a URL per few bytes", "ERROR error sending request for url " + [] {
         std::string s;
         while (s.size() < (1u << 20)) s += "http://a.example/";
         return s;
       }(), ""},
      {"deep JSON", "{\"level\":\"error\",\"x\":" + std::string(mib, '[') + "}", ""},
      {"one MiB of colour codes", std::string("ERROR ") + [] {
         std::string s;
         while (s.size() < (1u << 20)) s += "\x1b[1;31m";
         return s;
       }() + "unexpected status 401", "auth_401"},
  };
  for (const Long& c : cases) EXPECT_EQ(startupError(c.line, "gw.example"), c.want) << c.name;
}

TEST(UrlHost, Origins) {
  EXPECT_EQ(urlHost("https://orvel.example.com"), "orvel.example.com");
  EXPECT_EQ(urlHost("http://127.0.0.1:47720"), "127.0.0.1");
  EXPECT_EQ(urlHost("HTTPS://Gw.Example:443/v1"), "gw.example");
  EXPECT_EQ(urlHost("http://[::1]:8080/"), "[::1]");
  EXPECT_EQ(urlHost("ftp://gw.example"), "");
  EXPECT_EQ(urlHost(""), "");
}

}  // namespace
}  // namespace orvel::monitor
