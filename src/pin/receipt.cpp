/*
 * Converts a pin receipt to TOML text and back, checking the text on the way in. Reading runs from
 * readPin, which limits the size, to parsePinText, which collects the homes first because each
 * file entry's path is then tested against them. A receipt is accepted whole or not at all: one
 * bad field or path ends the parse with kReceiptDamaged. The key names are the contract between
 * the writing and the reading half, so a change to one needs the same change in the other.
 */
#include "pin/receipt.h"

#include <set>

#include "config/codex.h"
#include "config/discovery.h"
#include "config/toml_text.h"
#include "pin/messages.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::pin {

namespace {

toml::array stringArray(const std::vector<std::string>& items) {
  toml::array a;
  for (const std::string& s : items) a.push_back(s);
  return a;
}

// A missing key is an empty list; anything but an array of absolute paths is damage.
bool readPaths(const config::Table& t, std::string_view key, std::vector<std::string>& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return true;
  const toml::array* a = n->as_array();
  if (a == nullptr) return false;
  for (const toml::node& item : *a) {
    if (!item.is_string()) return false;
    const std::string& s = item.as_string()->get();
    // On failure `out` may already hold the items before the bad one; parsePinText then drops the
    // whole receipt.
    if (!paths::isAbsolute(s)) return false;
    out.push_back(s);
  }
  return true;
}

// The last element of a cleaned path, given its parent.
std::string lastElement(const std::string& path, const std::string& folder) {
  // `folder` must be a leading part of `path`, since substr throws past the end. For
  // "/a/config.toml" and "/a" this leaves "/config.toml", and the loop drops the separator.
  std::string_view rest = std::string_view(path).substr(folder.size());
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return std::string(rest);
}

// Whether a pin could have written the file: config.toml or NAME.config.toml, in one of the
// receipt's homes or in a project's .codex folder. Unpin writes where the receipt says, so a
// receipt edited to name any other file is damage, not an instruction.
bool pinnablePath(const std::string& path, const std::set<std::string>& homeKeys) {
  const std::string cleaned = paths::clean(path);
  const std::string folder = paths::parent(cleaned);
  // A path that is its own parent is a root and has no file name to test.
  if (folder == cleaned) return false;
  const std::string name = lastElement(cleaned, folder);
  if (name != codex::kConfigFile && !config::isProfileFileName(name)) return false;
  // The keys were built from cleaned homes, so the folder must come from the cleaned path too, or
  // another spelling of a home would not match.
  if (homeKeys.contains(pathKey(folder))) return true;
  const std::string up = paths::parent(folder);
  return up != folder && pathKey(lastElement(folder, up)) == pathKey(codex::kProjectFolder);
}

Result<PinnedFile> readFileEntry(const toml::node& node, const std::set<std::string>& homeKeys) {
  const config::Table* t = node.as_table();
  if (t == nullptr) return Error(kReceiptDamaged);
  PinnedFile f;
  const toml::node* path = t->get("Path");
  // The order matters: the null and type tests must pass before as_string() is dereferenced.
  if (path == nullptr || !path->is_string() || !paths::isAbsolute(path->as_string()->get()) ||
      !pinnablePath(path->as_string()->get(), homeKeys)) {
    return Error(kReceiptDamaged);
  }
  f.Path = path->as_string()->get();
  // Path is required, but Original, Existed and Written may be absent and then keep their
  // defaults: empty, false and no digests. A key that is present with the wrong type is still
  // damage.
  if (const toml::node* original = t->get("Original")) {
    if (!original->is_string()) return Error(kReceiptDamaged);
    f.Original = original->as_string()->get();
  }
  if (const toml::node* existed = t->get("Existed")) {
    if (!existed->is_boolean()) return Error(kReceiptDamaged);
    f.Existed = existed->as_boolean()->get();
  }
  if (const toml::node* written = t->get("Written")) {
    const toml::array* a = written->as_array();
    if (a == nullptr) return Error(kReceiptDamaged);
    for (const toml::node& item : *a) {
      if (!item.is_string()) return Error(kReceiptDamaged);
      f.Written.push_back(item.as_string()->get());
    }
  }
  auto changes = config::readChanges(*t, "Changes");
  if (!changes) return Error(kReceiptDamaged);
  f.Changes = std::move(*changes);
  return f;
}

}  // namespace

Result<std::string> writePinText(const PinReceipt& receipt) {
  config::Table root;
  root.insert_or_assign("Homes", stringArray(receipt.Homes));
  root.insert_or_assign("Projects", stringArray(receipt.Projects));
  toml::array files;
  for (const PinnedFile& f : receipt.Files) {
    config::Table t;
    t.insert_or_assign("Path", f.Path);
    t.insert_or_assign("Original", f.Original);
    t.insert_or_assign("Existed", f.Existed);
    t.insert_or_assign("Written", stringArray(f.Written));
    config::putChanges(t, "Changes", f.Changes);
    files.push_back(std::move(t));
  }
  root.insert_or_assign("Files", std::move(files));
  return config::writeToml(root);
}

Result<PinReceipt> parsePinText(std::string_view text) {
  auto table = config::parseToml(text);
  if (!table) return Error(kReceiptDamaged);
  PinReceipt r;
  if (!readPaths(*table, "Homes", r.Homes) || !readPaths(*table, "Projects", r.Projects)) {
    return Error(kReceiptDamaged);
  }
  std::set<std::string> homeKeys;
  for (const std::string& home : r.Homes) homeKeys.insert(pathKey(paths::clean(home)));
  if (const toml::node* files = table->get("Files")) {
    const toml::array* a = files->as_array();
    if (a == nullptr) return Error(kReceiptDamaged);
    for (const toml::node& item : *a) {
      auto f = readFileEntry(item, homeKeys);
      if (!f) return f.error();
      r.Files.push_back(std::move(*f));
    }
  }
  return r;
}

Result<PinReceipt> readPin(const Context& ctx, const CodexHome& c) {
  // The extra byte tells a file of exactly 16777216 bytes, which passes, from a longer one, which
  // returns 16777217 and is refused below.
  auto text = ctx.disk.readFile(c.state(codex::kPinReceiptFile), kMaxReceiptBytes + 1);
  if (!text) {
    // No receipt is a normal state: preparePin then starts with no earlier entries, and restorePin
    // sees empty Files and answers kNoPinReceipt.
    if (text.error().notFound()) return PinReceipt{};
    return text.error();
  }
  if (text->size() > kMaxReceiptBytes) return Error(kReceiptDamaged);
  return parsePinText(*text);
}

}  // namespace orvel::pin
