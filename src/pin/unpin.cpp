#include "pin/unpin.h"

#include <map>
#include <string_view>

#include "config/codex.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/undo.h"
#include "config/value.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "pin/messages.h"
#include "pin/receipt.h"
#include "task/monitor_task.h"

namespace orvel::pin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The table that holds the last key of the path's first `length` elements, or null when a table
// on the way is missing.
template <class T>
T* holder(T& document, const config::KeyPath& path, std::size_t length) {
  T* t = &document;
  for (std::size_t i = 0; t != nullptr && i + 1 < length; ++i) t = t->template get_as<toml::table>(path[i]);
  return t;
}

// The tables pinning created on the way to its keys, once they are empty again.
void removeCreatedTables(config::Table& document, const config::Table& original, const std::vector<config::change>& changes) {
  for (const config::change& ch : changes) {
    for (std::size_t length = ch.Path.size() > 0 ? ch.Path.size() - 1 : 0; length > 0; --length) {
      const std::string& key = ch.Path[length - 1];
      if (const config::Table* t = holder(original, ch.Path, length); t != nullptr && t->contains(key)) continue;
      config::Table* t = holder(document, ch.Path, length);
      const toml::table* created = t != nullptr ? t->get_as<toml::table>(key) : nullptr;
      if (created != nullptr && created->empty()) t->erase(key);
    }
  }
}

// The bytes a pinned file gets back, computed from what it holds now.
Result<std::string> restoredText(const pinnedFile& f, config::Table& doc) {
  for (const config::change& ch : f.Changes) {
    if (config::conflicts(doc, ch)) return Error(kOtherEdits + f.Path);
  }
  for (auto it = f.Changes.rbegin(); it != f.Changes.rend(); ++it) config::undoChange(doc, *it);

  // The original text is parsed without its byte-order mark, as reading a file does, so that a
  // file that began with one can come back byte for byte.
  std::string_view originalText = f.Original;
  if (originalText.starts_with(kByteOrderMark)) originalText.remove_prefix(kByteOrderMark.size());
  auto parsed = config::parseToml(originalText);
  config::Table original = parsed ? std::move(*parsed) : config::Table{};
  removeCreatedTables(doc, original, f.Changes);

  auto now = config::writeToml(doc);
  if (!now) return now.error();
  auto before = config::writeToml(original);
  if (before && *before == *now) return f.Original;
  return std::move(*now);
}

}  // namespace

Status restorePin(const Context& ctx, const Connector& c) {
  platform::Disk& disk = ctx.disk;
  auto held = files::lock(c, disk);
  if (!held) return held.error();

  auto receipt = readPin(ctx, c);
  if (!receipt) return receipt.error();
  if (receipt->Files.empty()) return Error(kNoPinReceipt);

  std::map<std::string, std::string> read;
  std::map<std::string, std::string> restored;
  for (const pinnedFile& f : receipt->Files) {
    if (Status s = files::safePath(f.Path, disk); !s) return s;
    auto doc = config::readConfig(f.Path, disk);
    if (!doc) return doc.error();
    read[f.Path] = doc->raw;
    auto text = restoredText(f, doc->table);
    if (!text) return text.error();
    restored[f.Path] = std::move(*text);
  }

  for (const pinnedFile& f : receipt->Files) {
    auto now = disk.readFile(f.Path);
    const bool same = now ? *now == read[f.Path] : now.error().notFound() && read[f.Path].empty();
    if (!same) return Error(kChangedDuringUnpin);
    const std::string& bytes = restored[f.Path];
    if (f.Existed || !f.Original.empty() || !bytes.empty()) {
      if (Status s = files::atomicWrite(f.Path, bytes, files::kDataMode, disk); !s) return s;
    } else if (Status s = disk.removeFile(f.Path); !s && !s.error().notFound()) {
      return s;
    }
  }

  if (Status s = task::removeMonitor(ctx, c.home, c.stateDir); !s) return s;
  if (Status s = disk.removeFile(c.state(codex::kPinReceiptFile)); !s) return s;
  return disk.removeFile(c.state(codex::kPinTokenFile));
}

}  // namespace orvel::pin
