// Reading the rows that Codex added to its SQLite log store ("logs_2.sqlite") since the last
// cycle: every Codex process logs there, the desktop app's background server and `codex exec`
// only there, and failures of the authentication command appear nowhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "context/context.h"
#include "core/error.h"
#include "monitor/state.h"

namespace orvel::monitor {

inline constexpr char kLogStoreName[] = "logs_2.sqlite";
inline constexpr std::int64_t kStoreRowWindow = 65536;  // newest row ids looked at per database and cycle
inline constexpr std::size_t kStoreReadBytes = 65536;   // bytes of row text classified per database and cycle
// The time one database may take in a cycle, from its open to its last row: Codex's own database
// answers in milliseconds; one that will not answer fails alone and the cycle goes on.
inline constexpr std::chrono::milliseconds kStoreTimeBudget{2000};

// Where Codex may keep its log store for these homes, in this order, each once: each home's "log"
// folder and the home itself, the absolute `sqlite_home` of each home's config.toml, and the
// absolute CODEX_SQLITE_HOME of this process.
std::vector<std::string> logStorePaths(const Context& ctx, const std::vector<std::string>& homes);

// Reads the new WARN and ERROR rows of every log store found, newest rows within the limits above
// (`budget`: the time each database may take), only ever from a real table named "logs", each
// given to startupError as the line "LEVEL target: body"; a code found sets Event and EventAt
// (`now`) as a log line does. Every path looked at keeps a cursor. A database seen for the first
// time is taken at its current end; the same file later is read above its cursor; another file at
// a path looked at before (replaced, or new where there was none, or its ids gone back) is read
// for its rows logged (column "ts") since the cycle that last looked there, or for all its rows
// when the clock now reads earlier than at that cycle (set back since). Of each row only the bytes
// the line can hold are read. A database that a writer keeps locked, or that cannot be read, keeps
// its cursor (one seen for the first time is marked as looked at), the others are still read, and
// the first error is returned. Without SQLite on the system nothing is read and the state is left
// alone. True when at least one database was found and SQLite is there.
Result<bool> scanLogStores(const Context& ctx, const std::vector<std::string>& homes, MonitorState& state,
                           std::int64_t now, std::chrono::milliseconds budget = kStoreTimeBudget);

}  // namespace orvel::monitor
