// The kind of a Windows directory entry from its attributes and reparse tag: every tag that
// matters, without making it on a disk (Wine makes neither junctions nor placeholders).
#include <gtest/gtest.h>

#include "platform/windows/file_kind.h"

namespace orvel::platform::win {
namespace {

constexpr std::uint32_t kReadOnly = 0x1, kDirectory = 0x10, kArchive = 0x20, kDevice = 0x40, kReparse = 0x400,
                        kOffline = 0x1000, kRecallOnOpen = 0x40000, kRecallOnData = 0x400000;

TEST(FileKind, FromAttributesAndReparseTag) {
  const struct {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    FileKind kind;
  } cases[] = {
      {"file", kArchive, 0, FileKind::regular},
      {"read-only file", kReadOnly | kArchive, 0, FileKind::regular},
      {"directory", kDirectory, 0, FileKind::directory},
      {"a tag without the reparse attribute counts for nothing", kDirectory, 0xA000000C, FileKind::directory},
      {"device", kDevice, 0, FileKind::other},
      {"symbolic link to a file", kReparse | kArchive, 0xA000000C, FileKind::symlink},
      {"symbolic link to a directory", kReparse | kDirectory, 0xA000000C, FileKind::symlink},
      {"junction", kReparse | kDirectory, 0xA0000003, FileKind::reparse},
      {"WSL symbolic link", kReparse | kDirectory, 0xA000001D, FileKind::reparse},
      {"app execution alias", kReparse | kArchive, 0x8000001B, FileKind::reparse},
      {"unknown tag", kReparse | kDirectory, 0x12345678, FileKind::reparse},
      {"deduplicated file", kReparse | kArchive, 0x80000013, FileKind::regular},
      {"deduplication tag on a directory", kReparse | kDirectory, 0x80000013, FileKind::reparse},
      {"cloud placeholder directory", kReparse | kDirectory | kOffline, 0x9000001A, FileKind::directory},
      {"cloud placeholder file", kReparse | kArchive | kRecallOnData, 0x9000001A, FileKind::regular},
      {"cloud variant 1 directory (OneDrive)", kReparse | kDirectory | kRecallOnOpen, 0x9000101A, FileKind::directory},
      {"cloud variant 6 file", kReparse | kArchive, 0x9000601A, FileKind::regular},
      {"cloud variant F directory", kReparse | kDirectory, 0x9000F01A, FileKind::directory},
      {"older OneDrive tag, directory", kReparse | kDirectory, 0x80000021, FileKind::directory},
      {"older OneDrive tag, file", kReparse | kArchive, 0x80000021, FileKind::regular},
      {"near the cloud tag but not it", kReparse | kDirectory, 0x9000001B, FileKind::reparse},
      {"cloud tag with other high bits", kReparse | kDirectory, 0x9001001A, FileKind::reparse},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOfEntry(c.attributes, c.tag), c.kind) << c.name;
}

}  // namespace
}  // namespace orvel::platform::win
