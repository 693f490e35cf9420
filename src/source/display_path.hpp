#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::source {

// How diagnostics, cache keys, baselines and projections show a path: relative to the project
// root where possible (with ".." steps), components joined by "/", "." for the root itself.
// Names that are not valid UTF-8 get U+FFFD for every invalid sequence.
std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The display path with every name's own bytes. It differs from the display path only where a
// name is not UTF-8, and then tells apart the files whose display paths are the same.
std::string byte_display_path(const std::filesystem::path& root,
                              const std::filesystem::path& path);

// One name of a display path: its bytes, with U+FFFD for every invalid UTF-8 sequence.
std::string display_name(std::string_view name);

}  // namespace vesk::source
