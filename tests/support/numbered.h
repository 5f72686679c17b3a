// Numbered names for tests that make many files: numbered("p", 7, ".config.toml") is
// "p7.config.toml". Built by appending: GCC 12 warns, wrongly, that a one-character literal +
// std::string may overlap itself (-Wrestrict), and a warning-free build is the rule.
#pragma once

#include <string>
#include <string_view>

namespace orvel::test {

inline std::string numbered(std::string prefix, int i, std::string_view suffix = "") {
  prefix += std::to_string(i);
  prefix += suffix;
  return prefix;
}

}  // namespace orvel::test
