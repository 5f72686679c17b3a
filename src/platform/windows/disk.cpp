#include "platform/disk.h"

#include "platform/native.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/windows/file_kind.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace {

using win::toWide;
using win::windowsError;

// The kind an entry with these attributes and reparse tag has.
FileKind kindOf(DWORD attrs, DWORD tag) { return win::kindOfEntry(attrs, tag); }

// FILETIME (100 ns since 1601) to nanoseconds since 1970.
std::int64_t unixNanos(DWORD high, DWORD low) {
  const std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  return (ticks - 116444736000000000LL) * 100;
}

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

class WinOpenFile final : public OpenFile {
 public:
  WinOpenFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  Result<FileFacts> facts() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h_.get(), &info)) return windowsError("stat", path_, GetLastError());
    FileFacts f;
    f.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    f.modified = unixNanos(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    f.id = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
    return f;
  }
  Result<std::string> readAt(std::int64_t offset, std::size_t limit) override {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(h_.get(), at, nullptr, FILE_BEGIN)) return windowsError("seek", path_, GetLastError());
    std::string data(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
      if (!ReadFile(h_.get(), data.data() + got, want, &n, nullptr)) return windowsError("read", path_, GetLastError());
      if (n == 0) break;
      got += n;
    }
    data.resize(got);
    return data;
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
    DWORD tag = 0;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The reparse tag tells a link from a junction or a placeholder.
      auto t = reparseTag(*w, path);
      if (!t) return t.error();
      tag = *t;
    }
    return kindOf(attrs, tag);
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

  Status createDirectories(const std::string& path) override { return platform::createDirectories(path); }

  Result<std::vector<DirEntry>> listDirectory(const std::string& path) override {
    auto w = toWide(paths::join(path, "*"));
    if (!w) return Error::context("list " + path, w.error());
    WIN32_FIND_DATAW find;
    HANDLE f = FindFirstFileExW(w->c_str(), FindExInfoBasic, &find, FindExSearchNameMatch, nullptr, 0);
    if (f == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // A directory that exists but is empty has no entries at all (not even "." on some volumes).
      if (err == ERROR_FILE_NOT_FOUND) {
        auto kind = examine(path);
        if (kind && *kind == FileKind::directory) return std::vector<DirEntry>{};
      }
      return windowsError("list", path, err == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : err);
    }
    std::vector<DirEntry> entries;
    do {
      const std::string name = win::fromWide(find.cFileName);
      if (name == "." || name == "..") continue;
      DirEntry e;
      e.name = name;
      // For a reparse point, dwReserved0 holds its tag.
      e.kind = kindOf(find.dwFileAttributes,
                      (find.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? find.dwReserved0 : 0);
      e.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(find.nFileSizeHigh) << 32) | find.nFileSizeLow);
      e.modified = unixNanos(find.ftLastWriteTime.dwHighDateTime, find.ftLastWriteTime.dwLowDateTime);
      entries.push_back(std::move(e));
    } while (FindNextFileW(f, &find));
    const DWORD err = GetLastError();
    FindClose(f);
    if (err != ERROR_NO_MORE_FILES) return windowsError("list", path, err);
    return entries;
  }

  Result<std::unique_ptr<OpenFile>> openRead(const std::string& path) override {
    auto w = toWide(path);
    if (!w) return Error::context("open " + path, w.error());
    // Full sharing: Codex may be writing, replacing or rotating the file while we read it. A
    // link is opened as itself and then refused as not a disk file of ours.
    win::Handle h(CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return windowsError("open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return windowsError("open", path, ERROR_INVALID_FUNCTION);
    }
    return std::unique_ptr<OpenFile>(new WinOpenFile(h.release(), path));
  }

  Status protectDir(const std::string& dir) override { return platform::protectDir(dir); }
  Result<Release> lockFile(const std::string& path) override { return platform::lockFile(path); }
};

}  // namespace

Result<bool> native::isFolder(const std::string& path) {
  auto w = toWide(path);
  if (!w) return Error::context("mkdir " + path, w.error());
  const DWORD attrs = GetFileAttributesW(w->c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return true;
  return windowsError("mkdir", path, ERROR_ALREADY_EXISTS);
}

Status native::makeFolder(const std::string& path) {
  auto w = toWide(path);
  if (!w) return Error::context("mkdir " + path, w.error());
  if (!CreateDirectoryW(w->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return windowsError("mkdir", path, GetLastError());
  }
  return {};
}

Disk& systemDisk() {
  static WinDisk disk;
  return disk;
}

}  // namespace orvel::platform
