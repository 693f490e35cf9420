#pragma once

// The error of every fallible cache operation. Its display text is what the cache's warnings
// quote.

#include <filesystem>
#include <string>
#include <system_error>

namespace vesk::cache {

struct CacheError {
  enum class Kind { Io, Sqlite, Json, NonUtf8Path };
  Kind kind = Kind::Sqlite;
  std::string path;     // Io, NonUtf8Path: shown lossily
  std::string message;  // Io: the system's text; Sqlite: the library's; Json: the reader's
  int sqlite_code = 0;  // Sqlite: the primary result code

  static CacheError io(const std::filesystem::path& path, std::error_code error);
  static CacheError sqlite(int code, std::string message);
  static CacheError json(std::string message);
  static CacheError non_utf8(const std::filesystem::path& path);

  // A damaged or foreign database, or a stored text that cannot be read: the database is
  // created afresh.
  bool rebuildable() const;
  // "io error on {}: {}", the library's message, "invalid cached JSON: {}" or "cache dependency
  // path is not valid UTF-8: {}".
  std::string display() const;
};

}  // namespace vesk::cache
