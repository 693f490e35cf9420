/*
 * Scans the embedded files in order for a byte-for-byte name match; the first wins.
 */
#include "util/embedded.hpp"

namespace vesk::util {

std::optional<std::string_view> embedded_file(std::string_view name) {
  for (const EmbeddedFile& file : embedded_files()) {
    if (file.name == name) return file.bytes;
  }
  return std::nullopt;
}

}  // namespace vesk::util
