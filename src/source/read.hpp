#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace vesk::source {

// Reads a source file whole, refusing what cannot be analyzed: metadata (symbolic links
// followed) that cannot be read, anything but a regular file, more than kMaxSourceBytes (judged
// from the metadata, before reading). The error is the file's MLC000 message.
Result<std::string, std::string> read_source_file(const std::filesystem::path& path);

// The same without the reason: nothing for every refusal or failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace vesk::source
