/*
 * Turns MonitorState into one JSON object and back, and keeps that text on disk.
 * encodeMonitorState builds it from the put helpers; decodeMonitorState hands the raw value of
 * each known key to the read helper for its type, and a single refusal makes the whole text
 * damaged. Keys are spelled out on both sides, so a field added to only one of them does not
 * survive a save and a load. Damage comes back from readMonitorState as an error, which ends a
 * watch cycle early, and setAsideDamagedState moves such a file out of the way.
 */
#include "monitor/state.h"

#include <charconv>
#include <functional>

#include "core/json.h"
#include "core/utf.h"
#include "files/safe_files.h"
#include "monitor/messages.h"
#include "platform/paths.h"

namespace orvel::monitor {

namespace {

// Larger than any state the scan can leave (128 file cursors, a few database cursors) by far; a
// bigger file is not ours.
constexpr std::size_t kStateReadLimit = 16u << 20;

// Writes no comma: the callers place the separators, so a new field needs its own.
void putInt(std::string& out, std::string_view key, std::int64_t value) {
  json::quote(key, out);
  out += ':';
  out += std::to_string(value);
}

// A text the reader would refuse (not valid UTF-8) is written empty.
void putString(std::string& out, std::string_view key, std::string_view value) {
  json::quote(key, out);
  out += ':';
  json::quote(utf8::valid(value) ? value : std::string_view(), out);
}

// A JSON integer in signed 64-bit range ("1.0", "1e3" and overflow are not).
bool readInt(std::string_view raw, std::int64_t& out) {
  // null leaves `out` as it was, which while decoding is the field's default; strings, booleans
  // and single cursors treat it the same way.
  if (raw == "null") return true;
  if (raw.empty() || raw.find_first_of(".eE") != std::string_view::npos) return false;
  // from_chars reports 9223372036854775808 as out of range, and stops at the first character that
  // is no digit; the test of `end` refuses such a remainder.
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  return ec == std::errc() && end == raw.data() + raw.size();
}

bool readString(std::string_view raw, std::string& out) {
  if (raw == "null") return true;
  json::Reader r(raw);
  return r.peek() == '"' && r.string(&out);
}

bool readBool(std::string_view raw, bool& out) {
  if (raw == "null") return true;
  // Only the two bare literals count: 0, 1 or a quoted "true" make the state damaged.
  if (raw != "true" && raw != "false") return false;
  out = raw == "true";
  return true;
}

// A null entry stays a default cursor, Size 0 with an empty FileID, and so counts as seen but not
// measured.
bool readCursor(std::string_view raw, LogCursor& cursor) {
  if (raw == "null") return true;
  json::Reader r(raw);
  if (r.peek() != '{') return false;
  return r.object([&](const std::string& name, std::string_view value) {
    if (name == "Size") return readInt(value, cursor.Size);
    if (name == "Modified") return readInt(value, cursor.Modified);
    if (name == "FileID") return readString(value, cursor.FileID);
    return true;
  });
}

bool readStoreCursor(std::string_view raw, StoreCursor& cursor) {
  if (raw == "null") return true;
  json::Reader r(raw);
  if (r.peek() != '{') return false;
  return r.object([&](const std::string& name, std::string_view value) {
    if (name == "LastID") return readInt(value, cursor.LastID);
    if (name == "FileID") return readString(value, cursor.FileID);
    if (name == "At") return readInt(value, cursor.At);
    return true;
  });
}

// A map of cursors by path, or null.
template <class Cursor>
bool readCursorMap(std::string_view raw, std::optional<std::map<std::string, Cursor>>& cursors,
                   bool (*readOne)(std::string_view, Cursor&)) {
  // null and {} are different states: null means that no scan has collected anything yet, {} that
  // one has and found nothing to keep. putCursorMap keeps them apart in the same way.
  if (raw == "null") {
    cursors.reset();
    return true;
  }
  json::Reader r(raw);
  if (r.peek() != '{') return false;
  // Entries gather in a local map that is handed over only when the whole object was read, so a
  // bad entry leaves `cursors` untouched.
  std::map<std::string, Cursor> map;
  const bool ok = r.object([&](const std::string& path, std::string_view value) {
    Cursor cursor;
    if (!readOne(value, cursor)) return false;
    map[path] = std::move(cursor);
    return true;
  });
  if (!ok) return false;
  cursors = std::move(map);
  return true;
}

template <class Cursor>
void putCursorMap(std::string& out, std::string_view key, const std::optional<std::map<std::string, Cursor>>& cursors,
                  void (*putOne)(std::string&, const Cursor&)) {
  json::quote(key, out);
  out += ':';
  if (!cursors) {
    out += "null";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [path, c] : *cursors) {
    if (!utf8::valid(path)) continue;  // the reader would refuse the whole state
    // `first` is cleared only for entries that are written: when the first path is skipped, the
    // second starts the object without a stray comma.
    if (!first) out += ',';
    first = false;
    json::quote(path, out);
    out += ":{";
    putOne(out, c);
    out += '}';
  }
  out += '}';
}

void putCursor(std::string& out, const LogCursor& c) {
  putInt(out, "Size", c.Size);
  out += ',';
  putInt(out, "Modified", c.Modified);
  out += ',';
  putString(out, "FileID", c.FileID);
}

void putStoreCursor(std::string& out, const StoreCursor& c) {
  putInt(out, "LastID", c.LastID);
  out += ',';
  putString(out, "FileID", c.FileID);
  out += ',';
  putInt(out, "At", c.At);
}

// An array of strings, or null (read as empty).
bool readStrings(std::string_view raw, std::vector<std::string>& out) {
  if (raw == "null") return true;
  json::Reader r(raw);
  if (r.peek() != '[') return false;
  return r.array([&](std::string_view item) {
    std::string text;
    // readString accepts null and leaves the text empty, so without the second test a null item
    // would become an empty path in the list.
    if (!readString(item, text) || item == "null") return false;
    out.push_back(std::move(text));
    return true;
  });
}

// Items that are not valid UTF-8 are left out.
void putStrings(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  json::quote(key, out);
  out += ":[";
  bool first = true;
  for (const std::string& item : items) {
    if (!utf8::valid(item)) continue;
    if (!first) out += ',';
    first = false;
    json::quote(item, out);
  }
  out += ']';
}

// The code is what callers go by: startingState in watch.cpp returns an error that carries it,
// where it would otherwise go on with a fresh state.
Error damaged() { return Error::coded(kStateDamagedCode, kStateDamaged); }

}  // namespace

std::string encodeMonitorState(const MonitorState& s) {
  std::string out = "{";
  putString(out, "Instance", s.Instance);
  out += ',';
  putInt(out, "CatalogAttempt", s.CatalogAttempt);
  out += ',';
  putCursorMap(out, "Cursors", s.Cursors, putCursor);
  out += ',';
  putCursorMap(out, "Stores", s.Stores, putStoreCursor);
  out += ',';
  putStrings(out, "Watched", s.Watched);
  out += ',';
  putString(out, "Event", s.Event);
  out += ',';
  putInt(out, "EventAt", s.EventAt);
  out += ',';
  putInt(out, "SentAt", s.SentAt);
  out += ',';
  putInt(out, "AttemptAt", s.AttemptAt);
  out += ',';
  putString(out, "AttemptCodes", s.AttemptCodes);
  out += ",\"UploadFailed\":";
  out += s.UploadFailed ? "true" : "false";
  out += ',';
  putString(out, "SentCodes", s.SentCodes);
  out += ',';
  putString(out, "Notified", s.Notified);
  out += ',';
  putInt(out, "SeenUntil", s.SeenUntil);
  out += '}';
  return out;
}

Result<MonitorState> decodeMonitorState(std::string_view text) {
  MonitorState s;
  json::Reader r(text);
  r.skipSpace();
  if (r.peek() != '{') return damaged();
  const bool ok = r.object([&](const std::string& name, std::string_view raw) {
    if (name == "Instance") return readString(raw, s.Instance);
    if (name == "CatalogAttempt") return readInt(raw, s.CatalogAttempt);
    if (name == "Cursors") return readCursorMap(raw, s.Cursors, readCursor);
    if (name == "Stores") return readCursorMap(raw, s.Stores, readStoreCursor);
    if (name == "Watched") return readStrings(raw, s.Watched);
    if (name == "SeenUntil") return readInt(raw, s.SeenUntil);
    if (name == "Event") return readString(raw, s.Event);
    if (name == "EventAt") return readInt(raw, s.EventAt);
    if (name == "SentAt") return readInt(raw, s.SentAt);
    if (name == "AttemptAt") return readInt(raw, s.AttemptAt);
    if (name == "AttemptCodes") return readString(raw, s.AttemptCodes);
    if (name == "UploadFailed") return readBool(raw, s.UploadFailed);
    if (name == "SentCodes") return readString(raw, s.SentCodes);
    if (name == "Notified") return readString(raw, s.Notified);
    return true;
  });
  if (!ok) return damaged();
  r.skipSpace();
  // Only white space may follow the closing brace; a second object or leftover text after it is
  // damage.
  if (!r.atEnd()) return damaged();
  return s;
}

Result<MonitorState> readMonitorState(const std::string& path, platform::Disk& disk) {
  // One byte more than the limit is asked for, so that a longer file can be told from one of
  // exactly 16777216 bytes, which is still decoded.
  auto text = disk.readFile(path, kStateReadLimit + 1);
  if (!text) return MonitorState{};
  if (text->size() > kStateReadLimit) return damaged();
  return decodeMonitorState(*text);
}

Result<std::optional<SetAside>> setAsideDamagedState(const std::string& path, const std::string& aside,
                                                     platform::Disk& disk) {
  auto kind = disk.examine(path);
  if (!kind) return kind.error();
  if (*kind == platform::FileKind::missing) return std::optional<SetAside>();
  const bool notFile = *kind != platform::FileKind::regular;
  if (!notFile) {
    auto text = disk.readFile(path, kStateReadLimit + 1);
    // A file that cannot be read stays in place: readMonitorState gives a fresh state for it, so
    // it does not stop a cycle.
    if (!text) return std::optional<SetAside>();
    // These are the tests of readMonitorState and must stay equal to them, or a file refused there
    // would be left in place here. The size comes first, so an oversized text is not decoded.
    if (text->size() <= kStateReadLimit && decodeMonitorState(*text)) return std::optional<SetAside>();
  }
  // A move replaces a regular file; onto anything else, or with anything but a file, it needs a
  // free name.
  const std::size_t dot = aside.rfind('.');
  // The dot must lie in the last path component. "dir/old.json" gives "dir/old-2.json"; in
  // "a.b/old" the dot at 1 is not beyond the parent's length, so the number goes at the end:
  // "a.b/old-2".
  const bool hasExtension = dot != std::string::npos && dot > paths::parent(aside).size();
  for (int n = 1; n <= 100; ++n) {
    const std::string to = n == 1 ? aside
                           : hasExtension ? aside.substr(0, dot) + "-" + std::to_string(n) + aside.substr(dot)
                                          : aside + "-" + std::to_string(n);
    auto there = disk.examine(to);
    if (!there) return there.error();
    if (*there != platform::FileKind::missing && (notFile || *there != platform::FileKind::regular)) continue;
    // Only an occupied name leads to the next number; a move that fails ends the search with its
    // error.
    if (Status s = files::replaceFile(path, to, disk); !s) return s.error();
    return std::optional<SetAside>(SetAside{to, notFile});
  }
  // Reached when `aside` and the numbered names 2 to 100 are all occupied.
  return Error::wrap(aside, Error(files::kNotPlainFile));
}

Status forgetLogPositions(const std::string& path, platform::Disk& disk, platform::Random& random) {
  // Read directly, not through readMonitorState: its fresh state for a missing file would be
  // written below as a new file.
  auto text = disk.readFile(path, kStateReadLimit + 1);
  if (!text || text->size() > kStateReadLimit) return success();
  auto state = decodeMonitorState(*text);
  if (!state) return success();
  // reset, not clear: an empty map would say that a scan has already been done. Instance and the
  // record of what was sent and shown stay.
  state->Cursors.reset();
  state->Stores.reset();
  state->Watched.clear();
  state->SeenUntil = 0;
  // An event left here would be reported by the next cycle as long as it is recent, though it came
  // from before the new pin.
  state->Event.clear();
  state->EventAt = 0;
  return writeMonitorState(path, *state, disk, random);
}

// A watch cycle can save twice, before it tells anyone anything and again at its end, so each save
// has to leave a complete state.
Status writeMonitorState(const std::string& path, const MonitorState& state, platform::Disk& disk,
                         platform::Random& random) {
  return files::atomicWrite(path, encodeMonitorState(state), files::kDataMode, disk, random);
}

}  // namespace orvel::monitor
