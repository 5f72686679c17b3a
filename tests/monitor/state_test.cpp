// The monitor state file: its exact text, reading it back, and what counts as damaged.
#include <gtest/gtest.h>

#include <string>

#include "monitor/state.h"
#include "platform/disk.h"
#include "support/temp_dir.h"

namespace orvel::monitor {
namespace {

// Gives every field a value other than its default, so one dropped by the encoder or the decoder
// shows up. The top-level times also differ from one another (…000, …060, …001, …002), which
// exposes two swapped keys.
MonitorState sample() {
  MonitorState s;
  s.Instance = "0123456789abcdef0123456789abcdef";
  s.CatalogAttempt = 1765800000;
  // The map is optional and must exist before the writes through `*s.Cursors`. "b.log" goes in
  // before "a \"x\".log", yet ExactText expects "a" first: the text is ordered by path, not by
  // insertion.
  s.Cursors.emplace();
  (*s.Cursors)["/h/log/b.log"] = {42, 1765800000123456789, "2049:0:17"};
  (*s.Cursors)["/h/log/a \"x\".log"] = {0, -5, "1:2:3"};
  // The second entry has LastID 0 and an empty FileID and must still be written out in full, not
  // skipped as blank.
  s.Stores.emplace();
  (*s.Stores)["/h/log/logs_2.sqlite"] = {405, "2049:0:18", 1765800060};
  (*s.Stores)["/h/logs_2.sqlite"] = {0, "", 1765800060};
  s.Watched = {"/h", "/other \"home\""};
  s.Event = "auth_401";
  s.EventAt = 1765800060;
  s.SentAt = 1765800001;
  s.AttemptAt = 1765800002;
  s.AttemptCodes = "auth_401,config_drift";
  s.UploadFailed = true;
  s.SentCodes = "config_drift";
  s.Notified = "auth_401,config_drift";
  // Too large for a double to hold exactly: near 1.77e18 doubles lie 256 apart, so a trip through
  // floating point would lose the final 1.
  s.SeenUntil = 1765800060000000001;
  return s;
}

// Compares the encoded texts, so a missing map (null) and an empty one ({}) count as different.
// Anything the encoder leaves out goes unnoticed here.
void expectSame(const MonitorState& a, const MonitorState& b) {
  EXPECT_EQ(encodeMonitorState(a), encodeMonitorState(b));
}

// Pins the bytes themselves: key order, no white space, null for a map that was never set. A
// reordered or renamed key fails here even if reader and writer still agree with each other.
TEST(MonitorState, ExactText) {
  EXPECT_EQ(encodeMonitorState(MonitorState{}),
            R"({"Instance":"","CatalogAttempt":0,"Cursors":null,"Stores":null,"Watched":[],"Event":"","EventAt":0,"SentAt":0,"AttemptAt":0,)"
            R"("AttemptCodes":"","UploadFailed":false,"SentCodes":"","Notified":"","SeenUntil":0})");
  EXPECT_EQ(encodeMonitorState(sample()),
            R"({"Instance":"0123456789abcdef0123456789abcdef","CatalogAttempt":1765800000,"Cursors":{)"
            R"("/h/log/a \"x\".log":{"Size":0,"Modified":-5,"FileID":"1:2:3"},)"
            R"("/h/log/b.log":{"Size":42,"Modified":1765800000123456789,"FileID":"2049:0:17"}},)"
            R"("Stores":{"/h/log/logs_2.sqlite":{"LastID":405,"FileID":"2049:0:18","At":1765800060},)"
            R"("/h/logs_2.sqlite":{"LastID":0,"FileID":"","At":1765800060}},"Watched":["/h","/other \"home\""],)"
            R"("Event":"auth_401","EventAt":1765800060,"SentAt":1765800001,"AttemptAt":1765800002,)"
            R"("AttemptCodes":"auth_401,config_drift","UploadFailed":true,"SentCodes":"config_drift",)"
            R"("Notified":"auth_401,config_drift","SeenUntil":1765800060000000001})");
  // An emplaced map without entries is written as {}, while the default state above gives null;
  // the two must stay distinct in the file.
  MonitorState empty;
  empty.Cursors.emplace();
  EXPECT_NE(encodeMonitorState(empty).find(R"("Cursors":{},)"), std::string::npos);
}

TEST(MonitorState, WrittenAndReadBack) {
  test::TempDir dir;
  const std::string path = dir / "monitor-state.json";
  ASSERT_TRUE(writeMonitorState(path, sample(), platform::systemDisk(), platform::systemRandom()));
  // The file holds the encoder's text and nothing more, not even a final newline.
  EXPECT_EQ(test::readAll(path), encodeMonitorState(sample()));
  auto back = readMonitorState(path, platform::systemDisk());
  ASSERT_TRUE(back) << back.error().message();
  expectSame(*back, sample());
  // The listing must name just the state file, so anything else the write leaves in the folder
  // fails the test.
  EXPECT_EQ(test::listDir(dir.path()), "monitor-state.json");
}

// Covers a missing file, a missing parent folder and a directory in the file's place. Each reads
// as a default state with success; an error is kept for text that was read but does not decode.
TEST(MonitorState, MissingOrUnreadableFileIsFresh) {
  test::TempDir dir;
  for (const std::string& path : {dir / "monitor-state.json", dir / "no/monitor-state.json"}) {
    auto s = readMonitorState(path, platform::systemDisk());
    ASSERT_TRUE(s) << s.error().message();
    expectSame(*s, MonitorState{});
    EXPECT_FALSE(s->Cursors.has_value());
  }
  test::makeDir(dir / "folder.json");  // not a file: cannot be read at all
  auto s = readMonitorState(dir / "folder.json", platform::systemDisk());
  ASSERT_TRUE(s);
  expectSame(*s, MonitorState{});
}

TEST(MonitorState, Decoding) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Compared with the re-encoded result, so each accepted row also shows which defaults were
    // filled in: {"Size":7} comes back with Modified 0 and FileID "".
    std::string check;  // for valid texts: the state written back
  };
  const std::string fresh = encodeMonitorState(MonitorState{});
  // Null is taken as missing for a field, but refused as the whole document or as a watched home.
  // Integers are read exactly: 9223372036854775807 passes, one more is refused rather than
  // wrapped, and 1e3 is refused although its value is whole. The NUL row passes its length, 14,
  // because a plain C string would end at the NUL and test a cut-off text instead.
  const Case cases[] = {
      {"empty object", "{}", true, fresh},
      {"white space around", " \n{ } \r\n", true, fresh},
      {"unknown keys ignored", R"({"Other":[1,{"x":null}],"instance":"lower-case key is another key"})", true, fresh},
      {"null values as missing", R"({"Instance":null,"EventAt":null,"UploadFailed":null,"Cursors":null})", true, fresh},
      {"empty cursor map", R"({"Cursors":{}})", true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":{},"Stores":null,"Watched":[],"Event":"","EventAt":0,"SentAt":0,"AttemptAt":0,)"
       R"("AttemptCodes":"","UploadFailed":false,"SentCodes":"","Notified":"","SeenUntil":0})"},
      {"cursor with missing fields", R"({"Cursors":{"p":{"Size":7}}})", true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":{"p":{"Size":7,"Modified":0,"FileID":""}},"Stores":null,"Watched":[],)"
       R"("Event":"",)"
       R"("EventAt":0,"SentAt":0,"AttemptAt":0,"AttemptCodes":"","UploadFailed":false,"SentCodes":"","Notified":"","SeenUntil":0})"},
      // A state written before the databases were read has no "Stores": it reads as no map at all.
      {"state without database cursors", R"({"Cursors":{"p":{"Size":7,"Modified":1,"FileID":"1:2:3"}},"Event":"x"})",
       true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":{"p":{"Size":7,"Modified":1,"FileID":"1:2:3"}},"Stores":null,"Watched":[],)"
       R"("Event":"x","EventAt":0,"SentAt":0,"AttemptAt":0,"AttemptCodes":"","UploadFailed":false,"SentCodes":"",)"
       R"("Notified":"","SeenUntil":0})"},
      {"database cursor with missing fields", R"({"Stores":{"d":{"LastID":9}}})", true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":null,"Stores":{"d":{"LastID":9,"FileID":"","At":0}},)"
       R"("Watched":[],"Event":"",)"
       R"("EventAt":0,"SentAt":0,"AttemptAt":0,"AttemptCodes":"","UploadFailed":false,"SentCodes":"","Notified":"","SeenUntil":0})"},
      {"last of equal keys wins", R"({"Event":"auth_401","Event":"rate_limited"})", true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":null,"Stores":null,"Watched":[],"Event":"rate_limited","EventAt":0,"SentAt":0,)"
       R"("AttemptAt":0,"AttemptCodes":"","UploadFailed":false,"SentCodes":"","Notified":"","SeenUntil":0})"},
      {"extreme integers", R"({"EventAt":-9223372036854775808,"SentAt":9223372036854775807})", true,
       R"({"Instance":"","CatalogAttempt":0,"Cursors":null,"Stores":null,"Watched":[],"Event":"","EventAt":-9223372036854775808,)"
       R"("SentAt":9223372036854775807,"AttemptAt":0,"AttemptCodes":"","UploadFailed":false,"SentCodes":"",)"
       R"("Notified":"","SeenUntil":0})"},
      {"empty file", "", false, ""},
      {"not JSON", "monitor", false, ""},
      {"cut off", R"({"Instance":"ab)", false, ""},
      {"text after the object", R"({} {})", false, ""},
      {"array", "[]", false, ""},
      {"null", "null", false, ""},
      {"string instance as number", R"({"Instance":5})", false, ""},
      {"time as string", R"({"EventAt":"5"})", false, ""},
      {"time as fraction", R"({"EventAt":1.5})", false, ""},
      {"time with exponent", R"({"EventAt":1e3})", false, ""},
      {"time past 64 bits", R"({"EventAt":9223372036854775808})", false, ""},
      {"flag as number", R"({"UploadFailed":1})", false, ""},
      {"cursors as array", R"({"Cursors":[]})", false, ""},
      {"cursor as number", R"({"Cursors":{"p":1}})", false, ""},
      {"cursor size as string", R"({"Cursors":{"p":{"Size":"1"}}})", false, ""},
      {"cursor id as number", R"({"Cursors":{"p":{"FileID":1}}})", false, ""},
      {"database cursors as array", R"({"Stores":[]})", false, ""},
      {"database id as string", R"({"Stores":{"d":{"LastID":"9"}}})", false, ""},
      {"database time as string", R"({"Stores":{"d":{"At":"9"}}})", false, ""},
      {"watched homes as object", R"({"Watched":{}})", false, ""},
      {"watched home as number", R"({"Watched":[1]})", false, ""},
      {"watched home null", R"({"Watched":[null]})", false, ""},
      {"invalid UTF-8", "{\"Event\":\"\xff\"}", false, ""},
      {"NUL byte", std::string("{\"Event\":\"a\0\"}", 14), false, ""},
  };
  for (const Case& c : cases) {
    auto s = decodeMonitorState(c.text);
    EXPECT_EQ(s.ok(), c.ok) << c.name;
    // A mismatch is already recorded above and the loop goes on, so both branches check s.ok()
    // again before touching the error or the value.
    if (!c.ok && !s.ok()) {
      // Every refused row gives the same message and code, whether the syntax, a type or the
      // encoding is at fault.
      EXPECT_EQ(s.error().message(), "监控状态损坏，需重新检查") << c.name;
      EXPECT_EQ(s.error().code(), "monitor_state_damaged") << c.name;
    }
    if (c.ok && s.ok()) {
      EXPECT_EQ(encodeMonitorState(*s), c.check) << c.name;
    }
  }
}

TEST(MonitorState, DamagedFileGivesTheMessageAndIsLeftAlone) {
  test::TempDir dir;
  const std::string path = dir / "monitor-state.json";
  // This is well-formed JSON with one value of the wrong type, so damage covers the shape of the
  // data as well as its syntax.
  test::writeAll(path, R"({"Cursors":{"p":{"Size":"x"}}})");
  auto s = readMonitorState(path, platform::systemDisk());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "监控状态损坏，需重新检查");
  EXPECT_EQ(s.error().code(), "monitor_state_damaged");
  // Reading must not repair, empty or delete a damaged file; its bytes stay as they were.
  EXPECT_EQ(test::readAll(path), R"({"Cursors":{"p":{"Size":"x"}}})");
}

TEST(MonitorState, TenThousandCursors) {
  test::TempDir dir;
  const std::string path = dir / "monitor-state.json";
  MonitorState s;
  s.Cursors.emplace();
  // Each entry takes about 120 bytes once the backslashes are escaped, so the file grows to
  // roughly 1.2 MB; a reader limit below that would fail here.
  for (int i = 0; i < 10000; ++i) {
    (*s.Cursors)["C:\\Users\\u\\.codex\\log\\deep\\folder\\file-" + std::to_string(i) + ".log"] = {
        i, 1765800000000000000LL + i, "1:2:" + std::to_string(i)};
  }
  ASSERT_TRUE(writeMonitorState(path, s, platform::systemDisk(), platform::systemRandom()));
  auto back = readMonitorState(path, platform::systemDisk());
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_TRUE(back->Cursors);
  // Counted separately because expectSame cannot see entries the encoder drops: both sides would
  // then encode to the same shorter text.
  EXPECT_EQ(back->Cursors->size(), 10000u);
  expectSame(*back, s);
}

// Whatever the scan hands the writer (a file name of raw bytes on a POSIX system, a home from a
// hostile environment), the reader takes the file back: a path that is not UTF-8 loses its
// cursor, a text that is not UTF-8 is written empty.
TEST(MonitorState, TheWriterNeverWritesWhatTheReaderRefuses) {
  // The bytes 0xff and 0xfe never occur in UTF-8. The paths below add other kinds of bad text: a
  // three-byte character cut after two bytes, and an overlong form of the slash.
  const std::string bad = "/h/log/bad\xff\xfe.log";
  MonitorState s = sample();
  (*s.Cursors)[bad] = {7, 8, "1:2:9"};
  (*s.Cursors)["/h/log/cut\xe4\xb8.log"] = {7, 8, "1:2:10"};
  (*s.Stores)["/odd\xc0\xaf/logs_2.sqlite"] = {1, "1:2:11", 5};
  s.Watched.push_back("/home\xed\xa0\x80");  // an encoded surrogate
  s.Instance = "\xff";
  // One bad byte empties the whole text: the expected Event is "", not "auth".
  s.Event = "auth\x80";
  const std::string text = encodeMonitorState(s);
  auto back = decodeMonitorState(text);
  ASSERT_TRUE(back) << text;
  // Just the two texts differ from sample(). The two bad cursors, the bad store and the bad home
  // must vanish as whole entries, leaving the original two of each.
  MonitorState want = sample();
  want.Instance.clear();
  want.Event.clear();
  EXPECT_EQ(text, encodeMonitorState(want));

  test::TempDir dir;
  const std::string path = dir / "monitor-state.json";
  // The same state must also pass through the disk: bad names make the writer drop entries, not
  // fail.
  ASSERT_TRUE(writeMonitorState(path, s, platform::systemDisk(), platform::systemRandom()));
  EXPECT_TRUE(readMonitorState(path, platform::systemDisk()));
}

// A fresh pin forgets where the logs were read and what they showed, and nothing else.
TEST(MonitorState, ForgettingTheLogPositions) {
  test::TempDir dir;
  const std::string path = dir / "monitor-state.json";
  ASSERT_TRUE(writeMonitorState(path, sample(), platform::systemDisk(), platform::systemRandom()));
  ASSERT_TRUE(forgetLogPositions(path, platform::systemDisk(), platform::systemRandom()));
  MonitorState want = sample();
  // Reset rather than emptied: the file must show null, as in a state that never had the maps, and
  // {} would fail the comparison below.
  want.Cursors.reset();
  want.Stores.reset();
  want.Watched.clear();
  want.Event.clear();
  want.EventAt = 0;
  // The fields not touched here, such as Instance, CatalogAttempt, SentAt and Notified, must keep
  // their values from sample().
  want.SeenUntil = 0;
  EXPECT_EQ(test::readAll(path), encodeMonitorState(want));

  // A missing or damaged state is left as it is.
  test::TempDir other;
  // Nothing to forget counts as success, and the empty listing below shows that no fresh state
  // file is created on the way.
  ASSERT_TRUE(forgetLogPositions(other / "monitor-state.json", platform::systemDisk(), platform::systemRandom()));
  EXPECT_EQ(test::listDir(other.path()), "");
  test::writeAll(other / "monitor-state.json", "{\"Instance\":");
  // Damaged text also gives success, unlike readMonitorState, so a true result does not prove that
  // positions were cleared.
  ASSERT_TRUE(forgetLogPositions(other / "monitor-state.json", platform::systemDisk(), platform::systemRandom()));
  EXPECT_EQ(test::readAll(other / "monitor-state.json"), "{\"Instance\":");
}

}  // namespace
}  // namespace orvel::monitor
