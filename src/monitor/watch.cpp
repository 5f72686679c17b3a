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

}  // namespace

Status watch(const Context& ctx, const Connector& c) {
  auto held = files::lock(c, ctx.disk);
  if (!held) return held.error();

  const std::string statePath = c.state(codex::kMonitorStateFile);
  MonitorState state;
  if (auto read = readMonitorState(statePath, ctx.disk); read) {
    state = std::move(*read);
  } else if (read.error().code() == kStateDamagedCode) {
    return read.error();
  }
  if (state.Instance.empty()) {
    auto bytes = ctx.random.bytes(16);
    if (!bytes) return bytes.error();
    state.Instance = hex(*bytes);
  }
  const std::int64_t now = ctx.clock.now();
  // Stored times later than now become now: the event is recent from now on and its half hour
  // ends, and the next report and catalog refresh fall due when their interval has passed from now.
  for (std::int64_t* at : {&state.EventAt, &state.AttemptAt, &state.SentAt, &state.CatalogAttempt}) {
    *at = std::min(*at, now);
  }

  std::set<std::string> codes;
  if (Status s = pin::checkPin(ctx, c); !s) {
    const Error* coded = s.error().findCoded();
    codes.insert(coded != nullptr ? coded->code() : "config_drift");
  }

  auto receipt = pin::readPin(ctx, c);
  pin::PinReceipt pinned;
  if (receipt) {
    pinned = std::move(*receipt);
  } else {
    pinned.Homes = {c.home};
  }

  if (auto homes = config::configuredHomes(ctx, c.home); !homes) {
    codes.insert("home_unknown");
  } else {
    std::set<std::string> known;
    for (const std::string& h : pinned.Homes) known.insert(pathKey(h));
    for (const std::string& h : *homes) {
      if (!known.contains(pathKey(h))) codes.insert("home_changed");
    }
  }

  // The text logs, then Codex's log databases: a failure of either is a failed scan, and the
  // other is read all the same. The logs count as available only when neither failed.
  bool logAvailable = false;
  bool scanFailed = false;
  if (auto scanned = scanLogs(ctx, pinned.Homes, state, now); scanned) {
    logAvailable = *scanned;
  } else {
    scanFailed = true;
  }
  if (auto scanned = scanLogStores(ctx, pinned.Homes, state, now); scanned) {
    logAvailable = logAvailable || *scanned;
  } else {
    scanFailed = true;
  }
  if (scanFailed) {
    codes.insert("log_scan_failed");
    logAvailable = false;
  }
  if (!state.Event.empty() && recent(now, state.EventAt)) codes.insert(state.Event);

  auto token = pin::pinToken(ctx, c);
  if (!token) codes.insert("credential_unreadable");
  if (token && elapsed(now, state.CatalogAttempt) >= kCatalogInterval) {
    state.CatalogAttempt = now;
    // The outcome does not matter here: the next attempt comes an hour later either way.
    (void)gateway::refreshCatalog(ctx, c, *token, gateway::NetworkClient(ctx.gateway));
  }

  const std::vector<std::string> sorted(codes.begin(), codes.end());
  const std::string codeString = joined(sorted);
  if (!codeString.empty() && codeString != state.Notified) {
    ctx.notifier.alert(alertMessage(codeString));
    state.Notified = codeString;
  } else if (codeString.empty()) {
    state.Notified.clear();
  }

  gateway::ClientReport report;
  report.instance = state.Instance;
  report.version = build::kVersion;
  report.codes = sorted;
  report.configCount = receipt ? static_cast<long long>(pinned.Files.size()) : 0;
  report.logAvailable = logAvailable;

  Status cycle;
  if (!token) {
    cycle = token.error();
  } else {
    if (codeString != state.AttemptCodes || elapsed(now, state.AttemptAt) >= kReportInterval) {
      state.AttemptAt = now;
      state.AttemptCodes = codeString;
      Status sent = gateway::sendReport(*token, gateway::NetworkClient(ctx.gateway), report);
      state.UploadFailed = !sent.ok();
      if (sent) {
        state.SentAt = now;
        state.SentCodes = codeString;
      } else {
        cycle = sent;
      }
    }
    if (cycle && (state.UploadFailed || state.SentAt == 0)) cycle = Error(kNotYetReported);
  }

  MonitorStatus status;
  status.CheckedAt = now;
  status.LastUploadedAt = state.SentAt;
  status.Report = report;
  status.Uploaded = cycle.ok();
  if (Status s = writeMonitorStatus(c.state(codex::kMonitorStatusFile), status, ctx.disk); !s) return s.error();
  if (Status s = writeMonitorState(statePath, state, ctx.disk); !s) return s.error();
  return cycle;
}

std::string recentStartupWarning(const Context& ctx, const Connector& c, std::int64_t now) {
  auto state = readMonitorState(c.state(codex::kMonitorStateFile), ctx.disk);
  if (!state || !recent(now, state->EventAt)) return "";
  static const std::set<std::string> kStartupCodes = {"auth_401", "official_401", "rate_limited", "network_error"};
  if (!kStartupCodes.contains(state->Event)) return "";
  return alertMessage(state->Event);
}

}  // namespace orvel::monitor
