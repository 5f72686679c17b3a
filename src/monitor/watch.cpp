#include "monitor/watch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "config/codex.h"
#include "config/discovery.h"
#include "core/build_config.h"
#include "files/lock.h"
#include "gateway/catalog.h"
#include "gateway/network_client.h"
#include "gateway/report.h"
#include "monitor/alert.h"
#include "monitor/log_store.h"
#include "monitor/messages.h"
#include "monitor/scan.h"
#include "monitor/state.h"
#include "monitor/status_file.h"
#include "pin/check.h"
#include "pin/receipt.h"
#include "platform/path_rules.h"

namespace orvel::monitor {

namespace {

constexpr char kNotYetReported[] = "监控上报尚未成功，等待下一轮检查";
constexpr char kHex[] = "0123456789abcdef";

std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& code : codes) out += (out.empty() ? "" : ",") + code;
  return out;
}

// Seconds from a stored time to now, without overflow whatever the file held. A time later than
// now (the clock was set back, or the state came from another machine) counts as now.
std::int64_t elapsed(std::int64_t now, std::int64_t at) {
  if (at >= now) return 0;
  const std::uint64_t d = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(at);
  return d > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(d);
}

bool recent(std::int64_t now, std::int64_t at) { return elapsed(now, at) < kEventWindow; }

// The state the last cycle left, with an instance id of its own from the first cycle on. Stored
// times later than now become now: the event is recent from now on and its half hour ends, and
// the next report and catalog refresh fall due when their interval has passed from now.
Result<MonitorState> startingState(const Context& ctx, const std::string& path, std::int64_t now) {
  MonitorState state;
  if (auto read = readMonitorState(path, ctx.disk); read) {
    state = std::move(*read);
  } else if (read.error().code() == kStateDamagedCode) {
    return read.error();
  }
  if (state.Instance.empty()) {
    auto bytes = ctx.random.bytes(16);
    if (!bytes) return bytes.error();
    state.Instance = hex(*bytes);
  }
  for (std::int64_t* at : {&state.EventAt, &state.AttemptAt, &state.SentAt, &state.CatalogAttempt}) {
    *at = std::min(*at, now);
  }
  return state;
}

// What the cycle found wrong, as status codes, and what the report says beside them.
struct Findings {
  std::set<std::string> codes;
  bool logAvailable = false;
  long long configCount = 0;
};

// The pin check's code, and the homes Codex may use now that the pin does not cover. Returns the
// homes the pin covers (this home when nothing is pinned) and the pinned file count.
std::vector<std::string> pinCodes(const Context& ctx, const CodexHome& c, Findings& found) {
  if (Status s = pin::checkPin(ctx, c); !s) {
    const Error* coded = s.error().findCoded();
    found.codes.insert(coded != nullptr ? coded->code() : "config_drift");
  }

  auto receipt = pin::readPin(ctx, c);
  pin::PinReceipt pinned;
  if (receipt) {
    pinned = std::move(*receipt);
    found.configCount = static_cast<long long>(pinned.Files.size());
  } else {
    pinned.Homes = {c.home};
  }

  if (auto homes = config::configuredHomes(ctx, c.home); !homes) {
    found.codes.insert("home_unknown");
  } else {
    std::set<std::string> known;
    for (const std::string& h : pinned.Homes) known.insert(pathKey(h));
    for (const std::string& h : *homes) {
      if (!known.contains(pathKey(h))) found.codes.insert("home_changed");
    }
  }
  return pinned.Homes;
}

// The text logs, then Codex's log databases: a failure of either is a failed scan, and the other
// is read all the same. The logs count as available only when neither failed. A startup failure
// found in the last half hour is a code too.
void logCodes(const Context& ctx, const std::vector<std::string>& homes, MonitorState& state, std::int64_t now,
              Findings& found) {
  bool scanFailed = false;
  if (auto scanned = scanLogs(ctx, homes, state, now); scanned) {
    found.logAvailable = *scanned;
  } else {
    scanFailed = true;
  }
  if (auto scanned = scanLogStores(ctx, homes, state, now); scanned) {
    found.logAvailable = found.logAvailable || *scanned;
  } else {
    scanFailed = true;
  }
  if (scanFailed) {
    found.codes.insert("log_scan_failed");
    found.logAvailable = false;
  }
  // An event whose half hour is over is forgotten: a clock set back later does not revive it.
  if (state.Event.empty()) return;
  if (recent(now, state.EventAt)) {
    found.codes.insert(state.Event);
  } else {
    state.Event.clear();
    state.EventAt = 0;
  }
}

bool reportDue(const std::string& codeString, const MonitorState& state, std::int64_t now) {
  return codeString != state.AttemptCodes || elapsed(now, state.AttemptAt) >= kReportInterval;
}

// Before the cycle tells the user or the gateway anything, the state records that it did (a
// report's outcome as a failure until it is known): what the state cannot remember would be told
// again by every later cycle, so nothing is told when it cannot be saved.
Status promise(const Context& ctx, const std::string& statePath, const MonitorState& state, const std::string& codeString,
               bool balloon, bool report, std::int64_t now) {
  if (!balloon && !report) return success();
  MonitorState promised = state;
  if (balloon) promised.Notified = codeString;
  if (report) {
    promised.AttemptAt = now;
    promised.AttemptCodes = codeString;
    promised.UploadFailed = true;
  }
  return writeMonitorState(statePath, promised, ctx.disk, ctx.random);
}

// Sends the report when its codes differ from the last attempt's or the interval has passed since
// it. The cycle's outcome: the send's error, else an error while no report has reached the gateway
// since the last failed one.
Status reportIfDue(const Context& ctx, const std::string& token, const gateway::ClientReport& report,
                   const std::string& codeString, MonitorState& state, std::int64_t now) {
  if (reportDue(codeString, state, now)) {
    state.AttemptAt = now;
    state.AttemptCodes = codeString;
    Status sent = gateway::sendReport(token, gateway::NetworkClient(ctx.gateway), report);
    state.UploadFailed = !sent.ok();
    if (!sent) return sent.error();
    state.SentAt = now;
    state.SentCodes = codeString;
  }
  if (state.UploadFailed || state.SentAt == 0) return Error(kNotYetReported);
  return success();
}

}  // namespace

Status watch(const Context& ctx, const CodexHome& c) {
  auto held = files::lock(c, ctx.disk);
  if (!held) return held.error();

  const std::string statePath = c.state(codex::kMonitorStateFile);
  const std::int64_t now = ctx.clock.now();
  auto started = startingState(ctx, statePath, now);
  if (!started) return started.error();
  MonitorState& state = *started;

  Findings found;
  const std::vector<std::string> homes = pinCodes(ctx, c, found);
  logCodes(ctx, homes, state, now, found);
  auto token = pin::pinToken(ctx, c);
  if (!token) found.codes.insert("credential_unreadable");
  if (token && elapsed(now, state.CatalogAttempt) >= kCatalogInterval) {
    state.CatalogAttempt = now;
    // The outcome does not matter here: the next attempt comes an hour later either way.
    (void)gateway::refreshCatalog(ctx, c, *token, gateway::NetworkClient(ctx.gateway));
  }

  const std::vector<std::string> sorted(found.codes.begin(), found.codes.end());
  const std::string codeString = joined(sorted);
  gateway::ClientReport report;
  report.instance = state.Instance;
  report.version = build::kVersion;
  report.codes = sorted;
  report.configCount = found.configCount;
  report.logAvailable = found.logAvailable;

  // A balloon when the codes differ from the ones last shown; none again for the same codes.
  if (codeString.empty()) state.Notified.clear();
  const bool balloon = !codeString.empty() && codeString != state.Notified;
  Status cycle = promise(ctx, statePath, state, codeString, balloon, token && reportDue(codeString, state, now), now);
  if (cycle) {
    if (balloon) {
      ctx.notifier.alert(alertMessage(codeString));
      state.Notified = codeString;
    }
    cycle = token ? reportIfDue(ctx, *token, report, codeString, state, now) : Status(token.error());
  }

  // Both files are written whatever became of the other: a state that is not saved would have
  // the next cycle tell everything again.
  MonitorStatus status;
  status.CheckedAt = now;
  status.LastUploadedAt = state.SentAt;
  status.Report = report;
  status.Uploaded = cycle.ok();
  const Status statusWritten = writeMonitorStatus(c.state(codex::kMonitorStatusFile), status, ctx.disk, ctx.random);
  const Status stateWritten = writeMonitorState(statePath, state, ctx.disk, ctx.random);
  if (!statusWritten) return statusWritten.error();
  if (!stateWritten) return stateWritten.error();
  return cycle;
}

std::string recentStartupWarning(const Context& ctx, const CodexHome& c, std::int64_t now) {
  auto state = readMonitorState(c.state(codex::kMonitorStateFile), ctx.disk);
  if (!state || !recent(now, state->EventAt)) return "";
  static const std::set<std::string> kStartupCodes = {"auth_401", "official_401", "rate_limited", "network_error"};
  if (!kStartupCodes.contains(state->Event)) return "";
  return alertMessage(state->Event);
}

}  // namespace orvel::monitor
