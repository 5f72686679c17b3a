// Telling the program's own text from the user's. A pin or an unpin can stop half way (killed, or
// refused by a file another program holds open), and the user may edit any file before the next
// run: a file of the receipt then holds either what a pin wrote there (perhaps edited since), or
// the user's own text, which no later run may take for the program's and undo.
#pragma once

#include <string>
#include <string_view>

#include "config/read_config.h"
#include "core/error.h"
#include "pin/receipt.h"
#include "platform/disk.h"

namespace orvel::pin {

enum class Holder {
  program,   // holds what a pin wrote, edits made since included: the entry undoes it
  original,  // holds the entry's text from before the pin exactly: no pin has written it yet
  user,      // the user's own (never written, given back, or saved anew): taken as it is
};

// The digest under which a receipt entry remembers a text written into its file.
std::string textDigest(std::string_view bytes);

// Whose text the file now holds. The program's: a text whose digest the entry remembers, or a
// document in which most of the values the pin set (those that differ from the ones before it)
// are still in place. The original: the entry's text from before, byte for byte. Anything else,
// a file the user deleted included, is the user's.
Holder holderOf(const PinnedFile& entry, const config::ConfigDocument& now);

// Whether the folder of a file of the receipt is still a folder where it was: every element from
// the file's folder up is there, none is a symbolic link, and the folder itself is a real folder
// (not a file, a junction or a link put in its place). A folder that is gone is neither made
// again nor written through.
Result<bool> folderInPlace(const std::string& path, platform::Disk& disk);

}  // namespace orvel::pin
