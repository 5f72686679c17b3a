// Checks PowerShell scripts with PowerShell's own language parser (tools/ps-parse, run by the
// PowerShell that ./dev setup installs). Many scripts go to one PowerShell run: it starts slowly.
// Native builds only: the parser runs on the build machine.
#pragma once

#include <string>
#include <vector>

namespace orvel::test {

struct PsString {
  std::string kind;   // SingleQuoted, DoubleQuoted, BareWord, Expandable, ...HereString
  std::string value;  // the value the parser gives the literal
};

struct PsParsed {
  std::vector<std::string> errors;    // "line:column: message"; none for a script that parses
  std::vector<PsString> strings;      // every string literal of the syntax tree, in source order
  std::vector<std::string> commands;  // names of the commands the script calls, in source order

  // The values of the literals of one kind.
  std::vector<std::string> valuesOf(const std::string& kind) const;
};

// Parses each script (UTF-8); the results come in the same order. Throws when the parser cannot run.
std::vector<PsParsed> psParse(const std::vector<std::string>& scripts);

// The installed PowerShell (pwsh), for tests that run a script under stand-in types.
std::string pwshProgram();

}  // namespace orvel::test
