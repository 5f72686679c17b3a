// Undoing recorded changes: the conflict check that refuses to undo over someone else's edit, and
// the undo of one record.
#pragma once

#include "config/change.h"
#include "config/toml_types.h"

namespace orvel::config {

// Whether the value now at the record's path was set by someone else since the edit: present,
// not the recorded After, and not the value from before the edit either (when there was one).
// An absent key never conflicts.
bool conflicts(const Table& document, const Change& record);

// Puts the value from before the edit back: Before when the key existed (creating tables on the
// way), otherwise removes the key (a missing table on the way means nothing to remove).
void undoChange(Table& document, const Change& record);

}  // namespace orvel::config
