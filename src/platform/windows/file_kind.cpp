#include "platform/windows/file_kind.h"

#include <windows.h>

namespace orvel::platform::win {
namespace {

constexpr DWORD kTagDedup = 0x80000013;     // IO_REPARSE_TAG_DEDUP
constexpr DWORD kTagOneDrive = 0x80000021;  // IO_REPARSE_TAG_ONEDRIVE

// Cloud-file placeholders: IO_REPARSE_TAG_CLOUD and its sixteen variants 0x9000X01A.
bool isCloudTag(DWORD tag) { return (tag & 0xFFFF0FFF) == 0x9000001A || tag == kTagOneDrive; }

}  // namespace

FileKind kindOfEntry(std::uint32_t attrs, std::uint32_t tag) {
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (tag == IO_REPARSE_TAG_SYMLINK) return FileKind::symlink;
    if (isCloudTag(tag)) return attrs & FILE_ATTRIBUTE_DIRECTORY ? FileKind::directory : FileKind::regular;
    if (tag == kTagDedup && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return FileKind::regular;
    return FileKind::reparse;  // junctions, mount points and the rest
  }
  if (attrs & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return FileKind::regular;
}

}  // namespace orvel::platform::win
