#include "platform/disk.h"

#include "platform/paths.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace {

using win::toWide;
using win::windowsError;

constexpr DWORD kTagDedup = 0x80000013;  // IO_REPARSE_TAG_DEDUP

// The reparse tag of the entry itself (the link, not its target).
Result<DWORD> reparseTag(const std::wstring& w, const std::string& path) {
  win::Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
  if (h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) return info.ReparseTag;
  }
  WIN32_FIND_DATAW find;
  HANDLE f = FindFirstFileW(w.c_str(), &find);
  if (f == INVALID_HANDLE_VALUE) return windowsError("lstat", path, GetLastError());
  FindClose(f);
  return static_cast<DWORD>(find.dwReserved0);
}

class WinNewFile final : public NewFile {
 public:
  WinNewFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  Status setMode(unsigned mode) override {
    // Only the read-only attribute follows from the mode; neither 0600 nor 0700 sets it.
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h_.get(), FileBasicInfo, &info, sizeof info)) {
      return windowsError("chmod", path_, GetLastError());
    }
    DWORD attrs = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!(mode & 0200)) attrs |= FILE_ATTRIBUTE_READONLY;
    info.FileAttributes = attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(h_.get(), FileBasicInfo, &info, sizeof info)) {
      return windowsError("chmod", path_, GetLastError());
    }
    return {};
  }
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      DWORD written = 0;
      if (!WriteFile(h_.get(), bytes.data(), chunk, &written, nullptr)) {
        return windowsError("write", path_, GetLastError());
      }
      bytes.remove_prefix(written);
    }
    return {};
  }
  Status flush() override {
    if (!FlushFileBuffers(h_.get())) return windowsError("sync", path_, GetLastError());
    return {};
  }
  Status close() override {
    if (!CloseHandle(h_.release())) return windowsError("close", path_, GetLastError());
    return {};
  }

 private:
  win::Handle h_;
  std::string path_;
};

class WinDisk final : public Disk {
 public:
  Result<FileKind> examine(const std::string& path) override {
    auto w = toWide(path);
    if (!w) return Error::context("lstat " + path, w.error());
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(w->c_str(), GetFileExInfoStandard, &data)) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileKind::missing;
      return windowsError("lstat", path, err);
    }
    const DWORD attrs = data.dwFileAttributes;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The reparse tag tells a link from a junction; only deduplicated files count as regular.
      auto tag = reparseTag(*w, path);
      if (!tag) return tag.error();
      if (*tag == IO_REPARSE_TAG_SYMLINK) return FileKind::symlink;
      if (*tag == kTagDedup && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return FileKind::regular;
      return FileKind::reparse;
    }
    if (attrs & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
    return FileKind::regular;
  }

  Result<std::string> readFile(const std::string& path, std::size_t limit) override {
    auto w = toWide(path);
    if (!w) return Error::context("open " + path, w.error());
    // Full sharing: Codex may be writing, replacing or rotating the file while we read it.
    win::Handle h(CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return windowsError("open", path, GetLastError());
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return windowsError("read", path, ERROR_INVALID_FUNCTION);
    std::string data;
    char buf[65536];
    while (data.size() < limit) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, limit - data.size()));
      if (!ReadFile(h.get(), buf, want, &got, nullptr)) return windowsError("read", path, GetLastError());
      if (got == 0) break;
      data.append(buf, got);
    }
    return data;
  }

  Result<std::unique_ptr<NewFile>> createExclusive(const std::string& path) override {
    auto w = toWide(path);
    if (!w) return Error::context("open " + path, w.error());
    HANDLE h = CreateFileW(w->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return windowsError("open", path, GetLastError());
    return std::unique_ptr<NewFile>(new WinNewFile(h, path));
  }

  Status replaceFile(const std::string& from, const std::string& to) override {
    auto wf = toWide(from);
    if (!wf) return Error::context("rename " + from, wf.error());
    auto wt = toWide(to);
    if (!wt) return Error::context("rename " + to, wt.error());
    // Antivirus scanners and indexers hold a fresh file for a moment; a short, bounded retry
    // rides that out. Any other failure is final.
    DWORD err = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (MoveFileExW(wf->c_str(), wt->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      err = GetLastError();
      if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
      Sleep(static_cast<DWORD>(10u << attempt > 200u ? 200u : 10u << attempt));
    }
    return windowsError("rename", to, err);
  }

  Status removeFile(const std::string& path) override {
    auto w = toWide(path);
    if (!w) return Error::context("remove " + path, w.error());
    if (!DeleteFileW(w->c_str())) return windowsError("remove", path, GetLastError());
    return {};
  }

  Status createDirectories(const std::string& path) override {
    auto w = toWide(path);
    if (!w) return Error::context("mkdir " + path, w.error());
    const DWORD attrs = GetFileAttributesW(w->c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
      return windowsError("mkdir", path, ERROR_ALREADY_EXISTS);
    }
    const std::string up = paths::parent(path);
    if (up != path && up != ".") {
      if (Status s = createDirectories(up); !s) return s;
    }
    if (!CreateDirectoryW(w->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return windowsError("mkdir", path, GetLastError());
    }
    return {};
  }
};

}  // namespace

Disk& systemDisk() {
  static WinDisk disk;
  return disk;
}

}  // namespace orvel::platform
