/*
 * Builds cache errors by kind, decides which of them call for a new database, and words them for
 * display.
 */
#include "cache/error.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "util/paths.hpp"

namespace vesk::cache {

CacheError CacheError::io(const std::filesystem::path& path, std::error_code error) {
  return {Kind::Io, util::display_path_text(path), error.message(), 0};
}

// Masking with 0xff reduces an extended result code to its primary one, which `rebuildable`
// compares: 267 (SQLITE_CORRUPT_VTAB) becomes 11 (SQLITE_CORRUPT).
CacheError CacheError::sqlite(int code, std::string message) {
  return {Kind::Sqlite, {}, std::move(message), code & 0xff};
}

CacheError CacheError::json(std::string message) { return {Kind::Json, {}, std::move(message), 0}; }

CacheError CacheError::non_utf8(const std::filesystem::path& path) {
  return {Kind::NonUtf8Path, util::display_path_text(path), {}, 0};
}

// Other SQLite failures, such as a locked database, and I/O errors say nothing against the stored
// data, so they give false.
bool CacheError::rebuildable() const {
  return kind == Kind::Json ||
         (kind == Kind::Sqlite && (sqlite_code == SQLITE_CORRUPT || sqlite_code == SQLITE_NOTADB));
}

std::string CacheError::display() const {
  switch (kind) {
    case Kind::Io: return fmt::format("io error on {}: {}", path, message);
    case Kind::Sqlite: return message;
    case Kind::Json: return fmt::format("invalid cached JSON: {}", message);
    case Kind::NonUtf8Path: return fmt::format("cache dependency path is not valid UTF-8: {}", path);
  }
  // Reached only if `kind` holds none of the enumerators.
  return message;
}

}  // namespace vesk::cache
