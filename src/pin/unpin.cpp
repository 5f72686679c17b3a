#include "pin/unpin.h"

#include <map>
#include <span>
#include <string_view>

#include "config/codex.h"
#include "config/key_path.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/undo.h"
#include "config/value.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "pin/leftovers.h"
#include "pin/messages.h"
#include "pin/ownership.h"
#include "pin/receipt.h"
#include "platform/paths.h"
#include "task/monitor_task.h"

namespace orvel::pin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The tables pinning created on the way to its keys, once they are empty again: removed, or
// given back the value they replaced.
void removeCreatedTables(config::Table& document, const config::Table& original, const std::vector<config::Change>& changes) {
  for (const config::Change& ch : changes) {
    // Each table on the way, deepest first: `key` in the table that `outer` leads to.
    const std::span<const std::string> tables = config::tablesOf(ch.Path);
    for (std::size_t length = tables.size(); length > 0; --length) {
      const std::string& key = tables[length - 1];
      const std::span<const std::string> outer = tables.first(length - 1);
      config::Table* t = config::tableAt(document, outer, config::MissingTables::stop);
      const toml::table* emptied = t != nullptr ? t->get_as<toml::table>(key) : nullptr;
      if (emptied == nullptr || !emptied->empty()) continue;
      const config::Table* was = config::tableAt(original, outer);
      const toml::node* former = was != nullptr ? was->get(key) : nullptr;
      if (former == nullptr) {
        t->erase(key);
      } else if (!former->is_table()) {
        // Pinning put a table where another value stood (a string, an array of tables): the
        // value comes back from the original text.
        former->visit([&](const auto& v) { t->insert_or_assign(key, v); });
      }
    }
  }
}

// The bytes a pinned file gets back, computed from what it holds now.
Result<std::string> restoredText(const PinnedFile& f, config::Table& doc) {
  for (const config::Change& ch : f.Changes) {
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

Result<UnpinOutcome> restorePin(const Context& ctx, const CodexHome& c) {
  platform::Disk& disk = ctx.disk;
  auto held = files::lock(c, disk);
  if (!held) return held.error();
  (void)removeTempLeftovers(ctx, c);

  auto receipt = readPin(ctx, c);
  if (!receipt) return receipt.error();
  if (receipt->Files.empty()) return Error(kNoPinReceipt);

  std::map<std::string, std::string> read;      // the files to give back: the bytes read
  std::map<std::string, std::string> restored;  // and the bytes to write
  UnpinOutcome outcome;
  for (const PinnedFile& f : receipt->Files) {
    auto inPlace = folderInPlace(f.Path, disk);
    if (!inPlace) return inPlace.error();
    if (!*inPlace) {
      // Nowhere to go back to: the folder is not made again for it. A file pinning created
      // needs nothing.
      if (f.Existed || !f.Original.empty()) outcome.gone.push_back(f.Path);
      continue;
    }
    if (Status s = files::safePath(f.Path, disk); !s) return s.error();
    auto doc = config::readConfig(f.Path, disk);
    if (!doc) return Error::wrap(f.Path, doc.error());
    if (holderOf(f, *doc) != Holder::program) {
      // The user's own file, or still the text from before: left exactly as it is.
      if (!doc->existed && f.Existed) outcome.deleted.push_back(f.Path);
      continue;
    }
    read[f.Path] = doc->raw;
    auto text = restoredText(f, doc->table);
    if (!text) return text.error();
    restored[f.Path] = std::move(*text);
  }

  for (const PinnedFile& f : receipt->Files) {
    const auto give = restored.find(f.Path);
    if (give == restored.end()) continue;
    auto now = disk.readFile(f.Path);
    const bool same = now ? *now == read[f.Path] : now.error().notFound() && read[f.Path].empty();
    if (!same) return Error(kChangedDuringUnpin);
    const std::string& bytes = give->second;
    if (f.Existed || !f.Original.empty() || !bytes.empty()) {
      if (Status s = files::atomicWrite(f.Path, bytes, files::kDataMode, disk, ctx.random); !s) return s.error();
    } else if (Status s = disk.removeFile(f.Path); !s && !s.error().notFound()) {
      return s.error();
    }
  }

  // The receipt goes last: an unpin stopped before it can always be run again to its end, and
  // what is already gone is nothing to remove.
  if (Status s = task::removeMonitor(ctx, c.home, c.stateDir); !s) {
    return Error(kRestoredTaskUnconfirmed + task::monitorTaskName(c.home));
  }
  for (const char* name : {codex::kPinTokenFile, codex::kPinReceiptFile}) {
    if (Status s = disk.removeFile(c.state(name)); !s && !s.error().notFound()) return s.error();
  }
  return outcome;
}

}  // namespace orvel::pin
