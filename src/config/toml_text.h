// TOML text in and out: the parser (TOML 1.0, depth-bounded) and the canonical writer.
#pragma once

#include <string>
#include <string_view>

#include "config/toml_types.h"
#include "core/error.h"

namespace orvel::config {

// Parses TOML 1.0 text (no byte-order mark handling: callers strip one). The error carries the
// parser's own description; callers replace it with their user message.
Result<Table> parseToml(std::string_view text);

// The canonical TOML text of a tree: the same tree gives the same bytes however it was built or
// read. Keys sorted (byte order) and written bare where TOML allows; every string a basic string;
// integers in decimal; floats always with a fraction or exponent (1.0, never 1), inf and nan
// without sign where positive; date-times as YYYY-MM-DDTHH:MM:SS[.fraction][Z|±HH:MM]. Tables
// are sections ([a.b]) and non-empty arrays whose elements are all tables are [[sections]], except
// inside an inline array, where they are written inline. UTF-8 without a byte-order mark. Fails
// on what TOML cannot hold: invalid UTF-8, impossible dates or times, nesting beyond kMaxDepth;
// the error is kCannotWriteConfig, the sentence the user reads.
Result<std::string> writeToml(const Table& table);
inline constexpr char kCannotWriteConfig[] = "无法生成配置，未修改";

// The canonical text of the one-key table {key: value}; empty for an absent value (null).
Result<std::string> writeEntry(std::string_view key, const toml::node* value);

}  // namespace orvel::config
