#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesk::util {

struct EmbeddedFile {
  std::string_view name;   // file name without directory, e.g. "MLC001.md"
  std::string_view bytes;  // exact bytes of the file
};

// Every data file compiled into the executable, in build order.
std::span<const EmbeddedFile> embedded_files();

// The bytes of the embedded file with this exact name.
std::optional<std::string_view> embedded_file(std::string_view name);

}  // namespace vesk::util
