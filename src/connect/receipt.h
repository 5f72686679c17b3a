// The connect's restore record, "receipt.toml": every value it set, and whether config.toml existed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/change.h"
#include "core/error.h"

namespace orvel::connect {

struct Receipt {
  std::vector<config::Change> Changes;
  bool ConfigExisted = false;
};

Result<std::string> writeReceipt(const Receipt& r);
// Fails (with the parser's or the record's own text) when the text is not a receipt.
Result<Receipt> readReceipt(std::string_view text);

}  // namespace orvel::connect
