// The pinned field set: the six settings and the gateway provider entry, written at a document's
// root and in each of its embedded profiles, every edit recorded so it can be checked and undone.
#pragma once

#include <string>
#include <vector>

#include "config/change.h"
#include "config/toml_types.h"
#include "core/error.h"

namespace orvel::pin {

inline constexpr char kProfileMalformed[] = "profile 格式异常";

// Applies the field set to the document in place. `earlier` (changes already recorded for this
// document: an earlier pin, a legacy migration) starts the result, less those of embedded
// profiles that are gone; a path already listed keeps its Before and takes the new After. On an
// error the document may hold part of the set and is to be discarded.
Result<std::vector<config::Change>> pinFields(config::Table& document, const std::string& home,
                                              const std::string& stateDir, std::vector<config::Change> earlier);

}  // namespace orvel::pin
