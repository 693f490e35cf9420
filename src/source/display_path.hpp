#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::source {

// How diagnostics, cache keys, baselines and projections show a path: relative to the project
// root where possible (with ".." steps), components joined by "/", "." for the root itself.
// Names that are not valid UTF-8 get U+FFFD for every invalid sequence.
std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path);

// One name of a display path: its bytes, with U+FFFD for every invalid UTF-8 sequence.
std::string display_name(std::string_view name);

}  // namespace vesk::source
