#include "platform/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"
#include "platform/posix/fd.h"

namespace orvel::platform {
namespace {

using posix::errnoError;
using posix::Fd;
using posix::hasNul;
using posix::nulError;

class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Status setMode(unsigned mode) override {
    if (::fchmod(fd_.get(), mode) != 0) return errnoError("chmod", path_);
    return {};
  }
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errnoError("write", path_);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Status flush() override {
    if (::fsync(fd_.get()) != 0) return errnoError("sync", path_);
    return {};
  }
  Status close() override {
    if (::close(fd_.release()) != 0) return errnoError("close", path_);
    return {};
  }

 private:
  Fd fd_;
  std::string path_;
};

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileKind kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return FileKind::symlink;
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  return FileKind::other;
}

class PosixOpenFile final : public OpenFile {
 public:
  PosixOpenFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Result<FileFacts> facts() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return errnoError("stat", path_);
    const auto ino = static_cast<unsigned long long>(st.st_ino);
    FileFacts f;
    f.size = st.st_size;
    f.modified = nanoseconds(st.st_mtim);
    f.id = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" + std::to_string(ino >> 32) + ":" +
           std::to_string(ino & 0xFFFFFFFFu);
    return f;
  }
  Result<std::string> readAt(std::int64_t offset, std::size_t limit) override {
    std::string data(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
      const ssize_t n = ::pread(fd_.get(), data.data() + got, limit - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errnoError("read", path_);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
  }

 private:
  Fd fd_;
  std::string path_;
};

class PosixDisk final : public Disk {
 public:
  Result<FileKind> examine(const std::string& path) override {
    if (hasNul(path)) return nulError("lstat");
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
      return errnoError("lstat", path);
    }
    return kindOf(st.st_mode);
  }

  Result<std::string> readFile(const std::string& path, std::size_t limit) override {
    if (hasNul(path)) return nulError("open");
    // Non-blocking open so that a FIFO cannot hang the run; refused below as not regular.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errnoError("open", path);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errnoError("stat", path);
    if (!S_ISREG(st.st_mode)) return errnoError("read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    std::string data;
    char buf[65536];
    while (data.size() < limit) {
      const std::size_t want = std::min(sizeof buf, limit - data.size());
      const ssize_t n = ::read(fd.get(), buf, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errnoError("read", path);
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
  }

  Result<std::unique_ptr<NewFile>> createExclusive(const std::string& path) override {
    if (hasNul(path)) return nulError("open");
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errnoError("open", path);
    return std::unique_ptr<NewFile>(new PosixNewFile(std::move(fd), path));
  }

  Status replaceFile(const std::string& from, const std::string& to) override {
    if (hasNul(from) || hasNul(to)) return nulError("rename");
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", to);
    return {};
  }

  Status removeFile(const std::string& path) override {
    if (hasNul(path)) return nulError("remove");
    if (::unlink(path.c_str()) != 0) return errnoError("remove", path);
    return {};
  }

  Status createDirectories(const std::string& path) override { return platform::createDirectories(path); }

  Result<std::vector<DirEntry>> listDirectory(const std::string& path) override {
    if (hasNul(path)) return nulError("list");
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
      const int err = errno;
      // Something that is there but is no folder is refused, as Windows refuses to list it; only
      // a folder on the way that is not one means the folder is missing.
      struct stat st;
      if (err == ENOTDIR && ::lstat(path.c_str(), &st) == 0) {
        return Error::system("list " + path + ": " + std::strerror(ENOTDIR), false);
      }
      return errnoError("list", path, err == ELOOP ? ENOTDIR : err);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), ::closedir);
    if (!dir) return errnoError("list", path);
    const int dirFd = fd.release();  // the stream owns the descriptor now
    std::vector<DirEntry> entries;
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      DirEntry e;
      e.name = name;
      struct stat st;
      if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        const int err = errno;
        return errnoError("lstat", paths::join(path, name), err);
      }
      e.kind = kindOf(st.st_mode);
      e.size = st.st_size;
      e.modified = nanoseconds(st.st_mtim);
      entries.push_back(std::move(e));
      errno = 0;
    }
    if (errno != 0) return errnoError("list", path);
    return entries;
  }

  Result<std::unique_ptr<OpenFile>> openRead(const std::string& path) override {
    if (hasNul(path)) return nulError("open");
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return errnoError("open", path, errno == ELOOP ? EINVAL : errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errnoError("stat", path);
    if (!S_ISREG(st.st_mode)) return errnoError("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return std::unique_ptr<OpenFile>(new PosixOpenFile(std::move(fd), path));
  }

  Status protectDir(const std::string& dir) override { return platform::protectDir(dir); }
  Result<Release> lockFile(const std::string& path) override { return platform::lockFile(path); }
};

}  // namespace

Result<bool> native::isFolder(const std::string& path) {
  if (hasNul(path)) return nulError("mkdir");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return errnoError("mkdir", path, ENOTDIR);
}

Status native::makeFolder(const std::string& path) {
  if (hasNul(path)) return nulError("mkdir");
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("mkdir", path);
  return {};
}

Disk& systemDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace orvel::platform
