// TOML text the configuration tests start from: parsed, a failed parse being a failure of the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "config/toml_text.h"

namespace orvel::test {

inline config::Table parse(std::string_view text) {
  Result<config::Table> t = config::parseToml(text);
  EXPECT_TRUE(t.ok()) << text;
  return t.ok() ? std::move(t).value() : config::Table{};
}

}  // namespace orvel::test
