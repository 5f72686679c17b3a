// Pins and unpins cut short at every write step, once or twice, with the user editing every file
// between two runs as people do (a pinned key changed, a key of their own added, a comment added,
// the line endings changed, the file deleted), then finished: the last unpin leaves every file with
// the user's latest text, byte for byte, where the user edited a file the program had not written
// (or had already given back); where the user edited the program's own pinned text, the file keeps
// the user's keys and gets back the values from before for the keys the program set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/key_path.h"
#include "config/toml_text.h"
#include "config/value.h"
#include "pin/apply.h"
#include "pin/crash_disk.h"
#include "pin/legacy_home.h"
#include "pin/plan.h"
#include "pin/unpin.h"

namespace orvel::pin {
namespace {

using test::LegacyHome;
using test::PinHome;
using test::readAll;

constexpr char kNone[] = "<none>";

enum Edit { pinnedKey, ownKey, comment, lineEnds, removed, kEdits };
const char* const kEditNames[] = {"pinned key changed", "own key added", "comment added", "line endings changed",
                                  "file deleted"};

// The text without its byte-order mark, and the mark.
std::pair<std::string, std::string> splitMark(const std::string& text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return {"\xEF\xBB\xBF", text.substr(3)};
  return {"", text};
}

// A line at the top of the file, before the first table, in the file's own line ending.
std::string atTop(const std::string& text, const std::string& line) {
  auto [mark, body] = splitMark(text);
  const std::string end = body.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  return mark + line + end + body;
}

// What an editor saves after the user made the edit; kNone for no file.
std::string edited(const std::string& text, Edit edit) {
  const bool none = text == kNone;
  switch (edit) {
    case pinnedKey: {
      if (none) return "model = \"mine\"\n";
      // The first `model = …` line before any table, or a new one at the top.
      std::string out;
      bool done = false, inTable = false;
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t next = text.find('\n', at);
        next = next == std::string::npos ? text.size() : next + 1;
        std::string line = text.substr(at, next - at);
        const std::string bare = splitMark(line).second;
        if (!bare.empty() && bare[0] == '[') inTable = true;
        if (!done && !inTable && bare.rfind("model =", 0) == 0) {
          const std::string end = line.ends_with("\r\n") ? "\r\n" : line.ends_with("\n") ? "\n" : "";
          line = splitMark(line).first + "model = \"mine\"" + end;
          done = true;
        }
        out += line;
        at = next;
      }
      return done ? out : atTop(text, "model = \"mine\"");
    }
    case ownKey:
      return none ? "user_note = \"mine\"\n" : atTop(text, "user_note = \"mine\"");
    case comment:
      return none ? "# mine\n" : text + (text.find("\r\n") != std::string::npos ? "# mine\r\n" : "# mine\n");
    case lineEnds: {
      if (none) return kNone;
      std::string out;
      if (text.find("\r\n") != std::string::npos) {
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        }
      } else {
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
      }
      return out;
    }
    case removed:
    case kEdits:
      break;
  }
  return kNone;
}

// What the last unpin must leave in one file: exact bytes, or (after the user edited the
// program's own pinned text, which pinning rewrites in its own layout) the values.
struct Expected {
  bool exact = true;
  std::string bytes = kNone;
  config::Table values;
};

config::Table valuesOf(const std::string& text) {
  if (text == kNone) return {};
  auto t = config::parseToml(splitMark(text).second);
  return t ? std::move(*t) : config::Table{};
}

// Bytes that differ between what was expected and what is there: the differing middle.
std::size_t bytesLost(const std::string& want, const std::string& got) {
  if (want == got) return 0;
  std::size_t prefix = 0;
  while (prefix < want.size() && prefix < got.size() && want[prefix] == got[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < want.size() - prefix && suffix < got.size() - prefix &&
         want[want.size() - 1 - suffix] == got[got.size() - 1 - suffix]) {
    ++suffix;
  }
  return std::max(want.size(), got.size()) - prefix - suffix;
}

struct Tally {
  int sequences = 0;
  int kills = 0;
  int edits = 0;            // files edited
  int onProgramText = 0;    // of them, edits of the program's own pinned text
  int refusedRepairs = 0;   // finishing pins refused (a profile file the user made clashes)
  int refusedUnpins = 0;    // unpins refused (a third value in a pinned key)
  int stuck = 0;            // of them, sequences the pin after the refusal could not finish
  std::size_t lost = 0;     // bytes lost over all files of all sequences
  int losing = 0;           // sequences that lost any
};

Tally& tally() {
  static Tally t;
  return t;
}

// One sequence on a fresh home: the steps run in order, then the finish, then the check.
class Sequence {
 public:
  Sequence() : l(h), before(l.snapshot()) {
    for (const auto& [path, bytes] : before) expected[path].bytes = bytes;
  }

  // Runs a pin killed at the given write step (0: not killed). Returns whether it was killed.
  bool pin(int killAt) {
    if (auto plan = preparePin(h.ctx(), h.c, {h.home}, {})) {
      for (const auto& [path, text] : plan->planned) programTexts[path].insert(text);
    }
    test::CrashingDisk disk(killAt);
    PinHome run(disk);
    last = pin::pin(run.ctx(), h.c, {h.home}, test::kPinToken, {}, h.exe);
    return disk.crashed();
  }

  bool unpin(int killAt) {
    test::CrashingDisk disk(killAt);
    PinHome run(disk);
    last = restorePin(run.ctx(), h.c);
    return disk.crashed();
  }

  // The user edits every file, each with its own kind of edit, starting from `first`.
  void edit(int first) {
    int i = first;
    for (const std::string& path : l.all()) {
      const Edit kind = static_cast<Edit>(i++ % kEdits);
      const std::string now = test::exists(path) ? readAll(path) : kNone;
      const std::string next = edited(now, kind);
      if (next == now) continue;
      ++tally().edits;
      if (next == kNone) {
        test::removeAll(path);
      } else {
        test::writeAll(path, next);
      }
      // The program's text: what a pin wrote, or what the user edited of it, as long as no run
      // wrote the file since (an unpin giving it back makes it the user's).
      const bool programs = programTexts[path].contains(now) || (now == lastEdit[path] && editedProgramText[path]);
      editedProgramText[path] = programs && kind != removed;
      lastEdit[path] = next;
      Expected& e = expected[path];
      if (!programs) {
        e = Expected{true, next, {}};  // the user's own file: their text is the last word
        continue;
      }
      ++tally().onProgramText;
      if (kind == removed) {
        e = Expected{true, kNone, {}};
      } else if (kind == ownKey) {
        config::Table values = e.exact ? valuesOf(e.bytes) : e.values;
        values.insert_or_assign("user_note", "mine");
        e = Expected{false, "", std::move(values)};
      }
      // A pinned key, a comment or the line endings of the program's own text: pinning again
      // rewrites it, and the unpin gives back what was there before the pin.
    }
  }

  // Pins and unpins, as a user finishes. An unpin refused for a third value the user put in a key
  // the program set is answered by pinning once more; when that pin is refused too (a legacy
  // profile that an unpin gave back clashes with the user's value in its profile file), the
  // sequence ends there: both refusals name the file, and nothing may have been written.
  void finish(bool pinFirst) {
    const auto edited = l.snapshot();
    if (pinFirst) {
      pin(0);
      if (!last.ok()) ++tally().refusedRepairs;
    }
    if (!test::exists(h.c.state("pin-receipt.toml"))) return;  // no pin was ever recorded
    unpin(0);
    if (!last.ok() && last.error().message().rfind("配置另有改动，恢复未执行：", 0) == 0) {
      ++tally().refusedUnpins;
      pin(0);
      if (!last.ok()) {
        ++tally().stuck;
        stuck = true;
        EXPECT_EQ(l.snapshot(), edited);
        return;
      }
      unpin(0);
    }
    EXPECT_TRUE(last.ok()) << last.error().message();
  }

  void verify() {
    ++tally().sequences;
    if (stuck) return;
    std::size_t lost = 0;
    for (const std::string& path : l.all()) {
      const std::string now = test::exists(path) ? readAll(path) : kNone;
      const Expected& e = expected[path];
      if (e.exact) {
        EXPECT_EQ(now, e.bytes) << path;
        lost += bytesLost(e.bytes, now);
      } else {
        const config::Table values = valuesOf(now);
        const bool same = now != kNone && config::equalValue(&values, &e.values);
        EXPECT_TRUE(same) << path << " holds:\n" << now;
        if (!same) lost += bytesLost(config::writeToml(e.values).value(), now);
      }
    }
    EXPECT_FALSE(test::exists(h.c.state("pin-receipt.toml")));
    EXPECT_FALSE(test::exists(h.c.state("pin-token")));
    tally().lost += lost;
    tally().losing += lost > 0;
  }

  PinHome h;
  LegacyHome l;
  std::map<std::string, std::string> before;
  std::map<std::string, Expected> expected;
  std::map<std::string, std::set<std::string>> programTexts;  // every text a pin planned to write
  std::map<std::string, std::string> lastEdit;                  // the text the user saved last
  std::map<std::string, bool> editedProgramText;                // and whether it was an edit of ours
  Status last;
  bool stuck = false;
};

TEST(UserEdits, APinCutShortThenEditedThenFinished) {
  for (int step = 1;; ++step) {
    for (int first = 0; first < kEdits; ++first) {
      SCOPED_TRACE("pin killed at step " + std::to_string(step) + ", first edit: " + kEditNames[first]);
      Sequence s;
      if (!s.pin(step)) {
        ASSERT_GT(step, 16);  // program copy, receipt, token and five files, two steps each
        return;
      }
      ++tally().kills;
      s.edit(first);
      s.finish(true);
      s.verify();
      if (HasFailure()) return;
    }
  }
}

TEST(UserEdits, AnUnpinCutShortThenEditedThenUnpinnedOrPinnedAgain) {
  for (int step = 1;; ++step) {
    for (bool pinAgain : {false, true}) {
      for (int first = 0; first < kEdits; ++first) {
        SCOPED_TRACE("unpin killed at step " + std::to_string(step) +
                     (pinAgain ? ", pinned again" : ", unpinned again") + ", first edit: " + kEditNames[first]);
        Sequence s;
        ASSERT_FALSE(s.pin(0));
        ASSERT_TRUE(s.last.ok()) << s.last.error().message();
        if (!s.unpin(step)) {
          ASSERT_GT(step, 8);  // three files written, two deleted, the token and the receipt
          return;
        }
        ++tally().kills;
        s.edit(first);
        s.finish(pinAgain);
        s.verify();
        if (HasFailure()) return;
      }
    }
  }
}

// Two cuts with an edit after each: a pin or an unpin, then a pin or an unpin, each killed at every
// step, then finished.
TEST(UserEdits, TwoCutsWithAnEditAfterEach) {
  for (bool firstUnpin : {false, true}) {
    for (bool secondUnpin : {false, true}) {
      for (int first = 1;; ++first) {
        Sequence probe;
        if (firstUnpin) {
          ASSERT_FALSE(probe.pin(0));
        }
        if (!(firstUnpin ? probe.unpin(first) : probe.pin(first))) break;
        for (int second = 1;; ++second) {
          SCOPED_TRACE(std::string(firstUnpin ? "unpin" : "pin") + " killed at " + std::to_string(first) + ", then " +
                       (secondUnpin ? "unpin" : "pin") + " killed at " + std::to_string(second));
          Sequence s;
          if (firstUnpin) {
            ASSERT_FALSE(s.pin(0));
          }
          ASSERT_TRUE(firstUnpin ? s.unpin(first) : s.pin(first));
          ++tally().kills;
          s.edit(first + second);
          const bool killed = secondUnpin ? s.unpin(second) : s.pin(second);
          tally().kills += killed;
          s.edit(first + second + 2);
          s.finish(true);
          s.verify();
          if (HasFailure()) return;
          if (!killed) break;  // the second run went to its end: later steps are the same
        }
      }
    }
  }
}

// The table the closing note quotes.
TEST(UserEdits, Summary) {
  const Tally& t = tally();
  std::printf(
      "user edits: %d sequences, %d kills, %d files edited (%d of them the program's own pinned text), "
      "%d finishing pins refused, %d unpins refused (%d of them ending the sequence, nothing written), "
      "%zu bytes lost in %d sequences\n",
      t.sequences, t.kills, t.edits, t.onProgramText, t.refusedRepairs, t.refusedUnpins, t.stuck, t.lost, t.losing);
  EXPECT_EQ(t.lost, 0u);
}

}  // namespace
}  // namespace orvel::pin
