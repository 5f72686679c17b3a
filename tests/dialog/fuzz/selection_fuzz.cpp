// libFuzzer target over the dialog's answer: the output of the dialog's PowerShell script.
// Properties: nothing crashes or hangs; the answer is one of the four actions with its string
// fields, or "Windows 配置窗口的返回结果无法识别，未修改"; and for every output without repeated
// member names, nlohmann's reading of it predicts which, and the fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "dialog/choose.h"
#include "support/json_reference.h"

namespace {

constexpr char kUnreadableText[] = "Windows 配置窗口的返回结果无法识别，未修改";

using orvel::Action;
using orvel::test::JsonReference;

// The four answers and the action each stands for.
const std::map<std::string, Action> kActions = {
    {"pin", Action::pin}, {"check", Action::check}, {"unpin", Action::unpin}, {"cancel", Action::cancel}};

void check(bool condition) {
  if (!condition) std::abort();
}

// The answer the output should give: `known` false for the message, `decided` false when the
// reading cannot say (repeated names, numbers out of range).
struct Expected {
  bool decided = true;
  bool known = false;
  orvel::dialog::Selection answer;
};

Expected predict(std::string_view output) {
  const JsonReference ref = orvel::test::referenceRead(output);
  if (ref.kind == JsonReference::invalid) return {};
  if (ref.kind != JsonReference::valid || ref.duplicates) return {false, false, {}};
  if (!ref.value.is_object()) return {};
  Expected e;
  const auto field = [&](const char* name, std::string& into) {
    const auto it = ref.value.find(name);
    if (it == ref.value.end()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  std::string action;
  if (!field("Action", action) || !field("Token", e.answer.Token) || !field("Project", e.answer.Project)) {
    return {};
  }
  const auto known = kActions.find(action);
  e.known = known != kActions.end();
  if (e.known) e.answer.Action = known->second;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto answer = orvel::dialog::readSelection(output);
  const Expected expected = predict(output);
  if (!answer) {
    check(answer.error().message() == kUnreadableText);
    check(!expected.decided || !expected.known);
    return 0;
  }
  const Action a = answer->Action;
  check(a == Action::pin || a == Action::check || a == Action::unpin || a == Action::cancel);
  if (expected.decided) {
    check(expected.known);
    check(answer->Action == expected.answer.Action && answer->Token == expected.answer.Token &&
          answer->Project == expected.answer.Project);
  }
  return 0;
}
