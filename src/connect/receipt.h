// The connect's restore record, "receipt.toml": every value it set, and whether config.toml existed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/change.h"
#include "core/error.h"

namespace orvel::connect {

struct receipt {
  std::vector<config::change> Changes;
  bool ConfigExisted = false;
};

Result<std::string> writeReceipt(const receipt& r);
// Fails (with the parser's or the record's own text) when the text is not a receipt.
Result<receipt> readReceipt(std::string_view text);

}  // namespace orvel::connect
