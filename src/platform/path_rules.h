// Windows path rules as pure functions: they hold on every build, so the rules that decide file
// identity can be tested anywhere. paths.h says which rules are in force on the running platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::winpath {

// Length of the volume prefix: "C:" (2), "\\server\share" (its length), or 0.
std::size_t volumeLength(std::string_view path);

// Absolute in the Windows sense: a drive letter and a separator, or a UNC path.
bool isAbsolute(std::string_view path);

// Lexical cleaning: '/' and '\' both separate and are written as '\'; runs of separators become
// one; "." elements go; "x\.." pairs go; ".." right after the root of a rooted path goes; no
// trailing separator except on a root; the volume stays in front; "" becomes ".".
std::string clean(std::string_view path);

std::string join(std::string_view dir, std::string_view name);

// The cleaned directory part ("C:\a\b" -> "C:\a", "C:\" -> "C:\", "a" -> ".").
std::string parent(std::string_view path);

// The folders of a search list (the value of PATH) that a program is looked for in, in order: the
// entries between ';', one in double quotes without them; empty and relative entries, which would
// mean the current folder, left out.
std::vector<std::string> searchFolders(std::string_view list);

}  // namespace orvel::winpath

namespace orvel::posixpath {

bool isAbsolute(std::string_view path);
std::string clean(std::string_view path);
std::string join(std::string_view dir, std::string_view name);
std::string parent(std::string_view path);
// The path without its last element, not cleaned: what the system passes through to reach that
// element ("/a/lnk/../b" -> "/a/lnk/..", which is reached through the link "lnk").
std::string rawParent(std::string_view path);
// As winpath's, with ':' between the entries and no quotes.
std::vector<std::string> searchFolders(std::string_view list);

}  // namespace orvel::posixpath

namespace orvel {

// Whether a name of the path (anything after a drive letter's "C:") holds a ':'. On NTFS
// "config.toml:x" names a hidden stream of config.toml, not a file of its own: such a name never
// becomes a path here. The rule holds in both builds.
bool colonInName(std::string_view path);

// The identity of a file path: cleaned by the Windows rules, then lower-cased with the Unicode
// mapping. Nothing is looked up on disk.
std::string pathKey(std::string_view path);

}  // namespace orvel
