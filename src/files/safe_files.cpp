#include "files/safe_files.h"

#include <algorithm>

#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::files {

using platform::FileKind;

Status plainFile(const std::string& path, platform::Disk& disk) {
  auto kind = disk.examine(path);
  if (!kind) return kind.error();
  if (*kind == FileKind::missing || *kind == FileKind::regular) return success();
  return Error::wrap(path, Error(kNotPlainFile));
}

Status safePath(const std::string& path, platform::Disk& disk) {
  if (colonInName(path)) return Error(kColonInName + path);
  std::string current = path;
  for (;;) {
    auto kind = disk.examine(current);
    if (!kind) return kind.error();
    if (*kind == FileKind::symlink) return Error(std::string(kPathHasLink) + path);
    const std::string up = paths::openedParent(current);
    if (up == current || up == ".") break;
    current = up;
  }
  return plainFile(path, disk);
}

bool isTempName(std::string_view name) {
  const std::string_view prefix = kTempPrefix;
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 20) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> removeTempFiles(const std::string& dir, platform::Disk& disk) {
  std::vector<std::string> removed;
  auto entries = disk.listDirectory(dir);
  if (!entries) return removed;
  for (const platform::DirEntry& entry : *entries) {
    if (entry.kind != FileKind::regular || !isTempName(entry.name)) continue;
    const std::string path = paths::join(dir, entry.name);
    if (!safePath(path, disk)) continue;
    if (disk.removeFile(path)) removed.push_back(path);
  }
  return removed;
}

Status replaceFile(const std::string& from, const std::string& to, platform::Disk& disk) {
  return disk.replaceFile(from, to);
}

Status atomicWrite(const std::string& path, std::string_view bytes, unsigned mode, platform::Disk& disk,
                   platform::Random& random) {
  if (Status s = plainFile(path, disk); !s) return s.error();

  const std::string dir = paths::parent(path);
  std::string temp;
  std::unique_ptr<platform::NewFile> file;
  for (int attempt = 0;; ++attempt) {
    auto number = platform::randomNumber(random);
    if (!number) return number.error();
    temp = paths::join(dir, kTempPrefix + std::to_string(*number));
    auto created = disk.createExclusive(temp);
    if (created) {
      file = std::move(*created);
      break;
    }
    // Another number is tried only when the name is taken.
    auto kind = disk.examine(temp);
    if (attempt >= 16 || !kind || *kind == FileKind::missing) return created.error();
  }

  struct RemoveTemp {
    platform::Disk& disk;
    const std::string& temp;
    bool armed = true;
    ~RemoveTemp() {
      if (armed) (void)disk.removeFile(temp);
    }
  } cleanup{disk, temp};

  Status written = file->setMode(mode);
  if (written) written = file->write(bytes);
  if (written) written = file->flush();
  Status closed = file->close();
  file.reset();
  if (!written) return written.error();
  if (!closed) return closed.error();

  Status moved = replaceFile(temp, path, disk);
  if (moved) cleanup.armed = false;
  return moved;
}

}  // namespace orvel::files
