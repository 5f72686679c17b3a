// What kind of entry a Windows directory entry is, from its attributes and reparse tag. Pure, so
// that every tag can be tried without making it on a disk.
#pragma once

#include <cstdint>

#include "platform/disk.h"

namespace orvel::platform::win {

// A symbolic link is a link; a cloud-file placeholder (OneDrive and the other sync engines) is the
// file or directory itself; a data-deduplication file is a regular file; every other reparse point
// (junctions, mount points) is reported as one. The tag counts only with the reparse attribute.
FileKind kindOfEntry(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace orvel::platform::win
