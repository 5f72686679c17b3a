// The dialog script under the real PowerShell: it parses and carries every text exactly whatever
// the homes hold, and run against stand-in Windows Forms and Drawing types with a scripted user it
// builds the window as laid out and prints the answer each way of leaving it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dialog/choose.h"
#include "script/encoded_command.h"
#include "support/process.h"
#include "support/ps_parse.h"
#include "support/temp_dir.h"

namespace orvel::dialog {
namespace {

using Row = std::vector<std::string>;

// What the stub reports for one scenario: the text printed, the recorded calls in order, the
// form's properties and one row per control. Everything arrives as strings, so numbers are
// compared as text or converted by the test.
struct DialogRun {
  std::string output;
  std::vector<Row> calls;
  Row form;
  std::vector<Row> controls;
};

// The answer as the script prints it.
struct Printed {
  std::string Action;
  std::string Token;
  std::string Project;
};

struct Scenario {
  const char* name;
  std::vector<std::string> steps;
  Printed want;
};

// The action each printed answer stands for.
const std::map<std::string, Action> kActions = {
    {"pin", Action::pin}, {"check", Action::check}, {"unpin", Action::unpin}, {"cancel", Action::cancel}};

// Runs every scenario in a single PowerShell process and returns the results in the order of the
// scenarios, which lets tests address them by index. Input and output travel as JSON files, so
// quotes, line breaks and Chinese text in the script never pass through a command line. Any
// failure throws, so no test sees a partial result.
std::vector<DialogRun> runWithStubs(const std::string& script, const std::vector<Scenario>& scenarios) {
  // A missing PowerShell is a failure, not a skip, so these checks cannot drop out unnoticed.
  if (!test::exists(test::pwshProgram())) throw std::runtime_error("PowerShell is not installed: run ./dev setup");
  nlohmann::json in = nlohmann::json::array();
  for (const auto& s : scenarios) in.push_back({{"script", script}, {"steps", s.steps}});
  test::TempDir io;
  test::writeAll(io / "in.json", in.dump());
  const std::string stub = test::sourcePath("tests/dialog/dialog_stub.ps1");
  const test::Outcome run =
      test::runProcess(test::pwshProgram(), {"-NoProfile", "-NonInteractive", "-File", stub, io / "in.json", io / "out.json"},
                       std::nullopt, {{"NO_COLOR", "1"}, {"POWERSHELL_TELEMETRY_OPTOUT", "1"}});
  if (run.exitCode != 0) throw std::runtime_error("dialog_stub.ps1 failed: " + run.err);
  std::vector<DialogRun> out;
  // The file must be read before io goes out of scope, as the temporary folder belongs to it.
  for (const auto& r : nlohmann::json::parse(test::readAll(io / "out.json"))) {
    // at() throws on a missing member, so a stub that reports less than expected stops here
    // instead of yielding empty rows.
    out.push_back({r.at("output"), r.at("calls").get<std::vector<Row>>(), r.at("form").get<Row>(),
                   r.at("controls").get<std::vector<Row>>()});
  }
  return out;
}

// Homes made of characters that PowerShell treats specially. It accepts the typographic quotes ‘ ’
// ‚ ‛ as single quotes too, so doubling only the ASCII one would let a text end early. Dollar
// signs, $( ) and backticks take effect in double-quoted strings, and must remain plain text here.
const std::vector<std::string> kHostileHomes = {
    "C:\\Users\\O'Brien\\.codex",
    "C:\\Users\\‘left’ ‚low‛\\.codex",
    "D:\\$env:USERNAME\\$(Remove-Item -Recurse C:\\)\\.codex",
    "D:\\back`tick`n`$x\\.codex",
    "E:\\用户\\张三\\.codex",
    "F:\\'; Remove-Item x; '\\\".codex\"",
    "G:\\‘’‚‛''\\.codex",
};

TEST(DialogScript, ParsesWithHostileHomesAndCarriesEveryTextExactly) {
  std::vector<std::string> infos;
  std::vector<std::string> scripts;
  // The harmless home goes first because entry 0 is the baseline that the commands of every other
  // script are compared with.
  infos.push_back(informationText({"C:\\Users\\Ann\\.codex"}, 3));
  for (const auto& home : kHostileHomes) infos.push_back(informationText({"C:\\Users\\Ann\\.codex", home}, 7));
  // All the hostile homes together, in case one text's quoting affects the next.
  infos.push_back(informationText(kHostileHomes, 200));
  // The output prefix is placed in front so that the combination is parsed as well; the runs
  // against the stubs use the dialog script alone.
  for (const auto& info : infos) scripts.push_back(std::string(ps::kOutputPrefix) + dialogScript(info));
  const auto parsed = test::psParse(scripts);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(infos[i]);
    // An empty error list alone proves little, since a text that broke out of its quotes could
    // still be valid code. The checks below therefore also look at the values and commands the
    // parser found.
    EXPECT_EQ(parsed[i].errors, std::vector<std::string>{});
    const auto quoted = parsed[i].valuesOf("SingleQuoted");
    // The parser gives the string's value after unquoting, so equality with the original text
    // shows that the quoting loses and adds nothing.
    EXPECT_TRUE(std::find(quoted.begin(), quoted.end(), infos[i]) != quoted.end()) << "the information text";
    for (const char* text :
         {"Codex 连接 Orvel 1.2.0 · 固化与告警", "自己的 Orvel OpenAI Token（已固化过可留空，复用加密凭据）：",
          "添加项目目录",
          "不修改显式启动参数、WSL 或其他 Windows 用户。新增项目子目录有独立配置时，请添加该目录后再固化。检查通过不等于真实模型调用验收通过。",
          "固化并修复", "检查并上报", "恢复固化前配置"}) {
      EXPECT_TRUE(std::find(quoted.begin(), quoted.end(), text) != quoted.end()) << text;
    }
    // No home adds a command or expands anything: every script calls the same commands.
    EXPECT_EQ(parsed[i].commands, parsed[0].commands);
    // Strings that PowerShell would expand must be the same for every home, so none of a home's
    // text ends up inside one.
    EXPECT_EQ(parsed[i].valuesOf("Expandable"), parsed[0].valuesOf("Expandable"));
  }
}

// The position matters: the tests below use entry 0 for the layout, 4 for Enter and 5 for the
// cancelled browse. Add new scenarios at the end, or adjust those indexes.
const std::vector<Scenario> kScenarios = {
    {"closed with the close box", {"close"}, {"cancel", "", ""}},
    {"a typed token, then closed", {"type:orvel-typed-token-1234", "close"}, {"cancel", "", ""}},
    {"pin with a padded token", {"type: \t orvel-typed-token-1234  \t", "click:固化并修复"}, {"pin", "orvel-typed-token-1234", ""}},
    {"pin with an empty token", {"click:固化并修复"}, {"pin", "", ""}},
    {"a folder, then Enter", {"browse-ok:/srv/项目 O'Brien ‘x’", "type:orvel-typed-token-1234", "enter"},
     {"pin", "orvel-typed-token-1234", "/srv/项目 O'Brien ‘x’"}},
    {"a cancelled browse keeps the folder", {"browse-ok:/a", "browse-cancel:/b", "click:固化并修复"}, {"pin", "", "/a"}},
    {"a cancelled first browse leaves it empty", {"browse-cancel:/b", "click:固化并修复"}, {"pin", "", ""}},
    {"check passes no token or project", {"browse-ok:/a", "type:orvel-typed-token-1234", "click:检查并上报"}, {"check", "", ""}},
    {"unpin passes no token or project", {"browse-ok:/a", "type:orvel-typed-token-1234", "click:恢复固化前配置"}, {"unpin", "", ""}},
    {"Esc does nothing", {"esc", "click:检查并上报"}, {"check", "", ""}},
    {"Esc, then closed", {"esc", "close"}, {"cancel", "", ""}},
};

// Starts PowerShell once for the whole suite and shares the results, because a start for each test
// would be slow. The tests only read the results, so their order does not matter.
class UnderStubs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runs_ = new std::vector<DialogRun>(runWithStubs(dialogScript(informationText(kHostileHomes, 7)), kScenarios));
  }
  static void TearDownTestSuite() {
    // The suite owns the vector through a raw pointer; clearing it after the delete lets run()
    // notice that there are no results.
    delete runs_;
    runs_ = nullptr;
  }
  static const DialogRun& run(std::size_t i) {
    // If the set-up threw, the pointer is still null. This gives a readable error in place of a
    // null dereference, and at() guards the index.
    if (!runs_) throw std::runtime_error("PowerShell did not run: see the suite set-up failure");
    return runs_->at(i);
  }

 private:
  static inline std::vector<DialogRun>* runs_ = nullptr;
};

TEST_F(UnderStubs, TheWindowIsLaidOutAsDesigned) {
  const DialogRun& r = run(0);
  // The pin button's text stands in the form's row because Enter presses it. The final 2 agrees
  // with the token box's place in the control list, counting from zero.
  EXPECT_EQ(r.form, (Row{"Codex 连接 Orvel 1.2.0 · 固化与告警", "700", "490", "FixedDialog", "CenterScreen", "False",
                         "固化并修复", "", "2"}));
  const std::string info = informationText(kHostileHomes, 7);
  // In the order added, which is the tab order; the token box (third) has the focus when it opens,
  // so nothing of the information box shows selected and the token can be typed at once.
  const std::vector<Row> want = {
      {"TextBox", "20", "15", "660", "195", info, "multiline readonly scroll:Vertical"},
      {"Label", "20", "225", "660", "25", "自己的 Orvel OpenAI Token（已固化过可留空，复用加密凭据）：", ""},
      {"TextBox", "20", "255", "660", "23", "", "password"},
      {"TextBox", "20", "305", "500", "23", "", "readonly"},
      {"Button", "535", "300", "145", "32", "添加项目目录", ""},
      {"Label", "20", "350", "660", "45",
       "不修改显式启动参数、WSL 或其他 Windows 用户。新增项目子目录有独立配置时，请添加该目录后再固化。检查通过不等于真实模型调用验收通过。",
       ""},
      {"Button", "530", "420", "150", "40", "固化并修复", ""},
      {"Button", "360", "420", "150", "40", "检查并上报", ""},
      {"Button", "190", "420", "150", "40", "恢复固化前配置", ""},
  };
  EXPECT_EQ(r.controls, want);
}

TEST_F(UnderStubs, NoTwoControlsOverlapAndAllFitTheClientArea) {
  const auto& controls = run(0).controls;
  // Every control must be present, otherwise a missing one would make the overlap check pass more
  // easily.
  ASSERT_EQ(controls.size(), 9u);
  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> boxes;
  // Columns 1 to 4 of a row are left, top, width and height; column 5 is the text, used below to
  // name a control that fails.
  for (const Row& c : controls) boxes.push_back({std::stoi(c[1]), std::stoi(c[2]), std::stoi(c[3]), std::stoi(c[4])});
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& a = boxes[i];
    // 700 and 490 are the client size expected in the form's row, so a change of the window size
    // has to be made in both tests.
    EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= 700 && a.y + a.h <= 490) << controls[i][5];
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& b = boxes[j];
      // Two boxes are apart when one ends at or before the start of the other in either direction;
      // touching edges are allowed. The folder box ends at 20 + 500 = 520 and the browse button
      // starts at 535, so they pass although their heights overlap.
      const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << controls[i][5] << " overlaps " << controls[j][5];
    }
  }
}

// The types can be used only once their assemblies are loaded, and Windows Forms wants visual
// styles enabled before any control is created. The size check is fatal because four entries are
// then read by index.
TEST_F(UnderStubs, LoadsTheAssembliesAndEnablesVisualStylesFirst) {
  const auto& calls = run(0).calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], (Row{"Add-Type", "System.Windows.Forms"}));
  EXPECT_EQ(calls[1], (Row{"Add-Type", "System.Drawing"}));
  EXPECT_EQ(calls[2], (Row{"EnableVisualStyles"}));
  EXPECT_EQ(calls[3], (Row{"ShowDialog"}));
}

TEST_F(UnderStubs, EachWayOfLeavingGivesItsAnswer) {
  for (std::size_t i = 0; i < kScenarios.size(); ++i) {
    const Scenario& s = kScenarios[i];
    SCOPED_TRACE(s.name);
    const DialogRun& r = run(i);
    // The stub reports a step that went wrong as a "failed" row with its reason. The reason is
    // read only when the check fails, so rows with a single element, such as EnableVisualStyles,
    // cause no range error.
    for (const Row& call : r.calls) EXPECT_NE(call.at(0), "failed") << call.at(1);
    // The script prints one line of compact JSON, and the program reads it as given.
    EXPECT_EQ(r.output.find('\n'), std::string::npos) << r.output;
    // Compact JSON has no space after a colon. This holds only as long as no scenario's token or
    // folder contains a colon followed by a space.
    EXPECT_EQ(r.output.find(": "), std::string::npos) << r.output;
    // The text printed by the real script goes through the program's own reader, which ties the
    // two sides of the format together.
    auto answer = readSelection(r.output);
    ASSERT_TRUE(answer.ok()) << r.output;
    EXPECT_EQ(answer->Action, kActions.at(s.want.Action));
    EXPECT_EQ(answer->Token, s.want.Token);
    EXPECT_EQ(answer->Project, s.want.Project);
    // Comparing the whole object also catches an extra member, which the three field checks above
    // would miss.
    EXPECT_EQ(nlohmann::json::parse(r.output),
              (nlohmann::json{{"Action", s.want.Action}, {"Token", s.want.Token}, {"Project", s.want.Project}}));
  }
}

TEST_F(UnderStubs, TheFolderBrowserIsDisposedAndTheFormStaysOpen) {
  // "a cancelled browse keeps the folder": two browses, each disposed, then the pin closes the form.
  std::vector<Row> relevant;
  // The start-up rows are dropped because another test covers them; what remains must match
  // exactly, so a missing Dispose or an early Close shows up.
  for (const Row& c : run(5).calls) {
    if (c[0] != "Add-Type" && c[0] != "EnableVisualStyles") relevant.push_back(c);
  }
  EXPECT_EQ(relevant, (std::vector<Row>{
                          {"ShowDialog"},
                          {"click", "添加项目目录"},
                          {"new FolderBrowserDialog"},
                          {"FolderBrowserDialog.ShowDialog", "OK"},
                          {"Dispose FolderBrowserDialog"},
                          {"click", "添加项目目录"},
                          {"new FolderBrowserDialog"},
                          {"FolderBrowserDialog.ShowDialog", "Cancel"},
                          {"Dispose FolderBrowserDialog"},
                          {"click", "固化并修复"},
                          {"Close"},
                          {"Dispose form"},
                      }));
}

TEST_F(UnderStubs, EnterPressesThePinButton) {
  // This scenario contains no click step for the pin button, so a recorded click on it can only
  // come from Enter.
  const auto& calls = run(4).calls;
  EXPECT_TRUE(std::find(calls.begin(), calls.end(), Row{"click", "固化并修复"}) != calls.end());
}

}  // namespace
}  // namespace orvel::dialog
