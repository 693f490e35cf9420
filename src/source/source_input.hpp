#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::source {

// One file to load: its path and, when the caller has already read them, its bytes (absent:
// the loader reads the file itself).
struct SourceInput {
  std::filesystem::path path;
  std::optional<std::string> bytes;
};

}  // namespace vesk::source
