// The narrow file interface every file operation goes through. The system implementation is
// the only one in the product; tests wrap it to inject faults or simulate another program.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvel::platform {

enum class FileKind {
  missing,    // nothing there (also when a folder on the way is missing)
  regular,    // a regular file (on Windows also a data-deduplication reparse point)
  directory,  // a real directory
  symlink,    // a symbolic link, whatever it points at
  reparse,    // any other reparse point: a directory junction, a mount point, ...
  other,      // a device, a pipe, a socket
};

// A file created exclusively for writing; closed on destruction if close() was not called.
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual Status setMode(unsigned mode) = 0;  // 0600 or 0700; on Windows only the read-only bit
  virtual Status write(std::string_view bytes) = 0;
  virtual Status flush() = 0;
  virtual Status close() = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;

  // Examines a path without following a link. A missing path is FileKind::missing, not an error.
  virtual Result<FileKind> examine(const std::string& path) = 0;

  // Reads at most `limit` bytes, sharing the file with writers and deleters so that Codex's own
  // writes and log rotation are never blocked. A missing file gives an error with notFound().
  virtual Result<std::string> readFile(const std::string& path,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max()) = 0;

  // Creates a new file; fails if anything exists at the path.
  virtual Result<std::unique_ptr<NewFile>> createExclusive(const std::string& path) = 0;

  // Moves `from` onto `to`, replacing it, in one step.
  virtual Status replaceFile(const std::string& from, const std::string& to) = 0;

  virtual Status removeFile(const std::string& path) = 0;

  // Creates the directory and every missing parent, with owner-only access (0700).
  virtual Status createDirectories(const std::string& path) = 0;
};

// The real file system.
Disk& systemDisk();

}  // namespace orvel::platform
