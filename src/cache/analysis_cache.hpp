#pragma once

// The analysis cache of one check run: a SQLite database under the project root holding
// whole-project results and per-component results. A cache problem never fails a run: it
// becomes a warning, and the database is reset (when it is damaged) or the cache switched off
// for the rest of the run.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache/error.hpp"
#include "cache/keys.hpp"
#include "cache/stamps.hpp"
#include "diagnostics/diagnostic.hpp"
#include "semantic/summaries/table.hpp"

struct sqlite3;

namespace vesk::cache {

inline constexpr std::size_t kProjectEntryLimit = 16;
inline constexpr std::size_t kComponentEntryLimit = 256;

struct ComponentEntry {
  std::vector<rules::Diagnostic> diagnostics;
  semantic::summaries::SummaryTable summaries;
  CacheKey key{};
  DependencyManifest dependencies;
};

// One component entry as its row's texts, ready to write.
struct ComponentRow {
  CacheKey key{};
  std::string diagnostics_json;
  std::string summaries_json;
  std::string dependencies_json;
};

struct ComponentHit {
  std::vector<rules::Diagnostic> diagnostics;
  semantic::summaries::SummaryTable summaries;
};

// Opens (creating when missing) the database at `path` with its schema, retrying for two
// seconds while another process holds it busy.
Result<std::shared_ptr<sqlite3>, CacheError> open_database(const std::filesystem::path& path);

class AnalysisCache {
 public:
  // A cache that does nothing: every lookup misses, every store is dropped.
  AnalysisCache() = default;
  // The database ".vesk-cache/cache-v2.sqlite3" under the root. Never fails: problems become
  // warnings and leave the cache disabled.
  static AnalysisCache open(const std::filesystem::path& root);
  // Where open keeps the database of the project at `root`.
  static std::filesystem::path database_path(const std::filesystem::path& root);

  bool enabled() const { return connection_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

  // Switches the cache off for the rest of the run with this warning.
  void disable(std::string warning);
  // The error policy: a damaged database is reset and the cache stays on; any other error
  // switches it off.
  void handle_error(const CacheError& error);

  std::optional<std::vector<rules::Diagnostic>> lookup_project(const CacheKey& key);
  void store_project(const CacheKey& key, const std::vector<rules::Diagnostic>& diagnostics,
                     const DependencyManifest& manifest);
  // Deletes a whole-project entry that cannot be trusted, with a warning giving `reason`.
  void discard_project(const CacheKey& key, std::string_view reason);

  std::optional<ComponentHit> lookup_component(const CacheKey& key);
  // Whether any component entry is stored (true on a disabled cache or an error, which the
  // lookups then meet as ever): where none is, every lookup would miss.
  bool holds_components();
  void discard_component(const CacheKey& key, std::string_view reason);
  // Raises the last access of every component reused in this run, in one transaction.
  void touch_component();
  void store_component(const std::vector<ComponentEntry>& entries);
  // Which of the keys of one store_component call its entries are written under: the store's
  // eviction would delete the others again in the same transaction.
  static std::vector<bool> kept_in_store(std::span<const CacheKey> keys);
  // store_component of entries already written as texts, those kept_in_store only, in order.
  void store_component_rows(std::span<const ComponentRow> rows);

  // The stamps of `paths`, or nothing after switching the cache off with the whole-project
  // stamping warning.
  std::optional<std::vector<DependencyStamp>> stamp_or_disable(const DependencyPathSet& paths);
  const StampScope* scope() const { return scope_.get(); }

 private:
  // Resets a damaged database in place (another process may hold it open, so nothing is
  // unlinked) and opens it again; the texts name what failed.
  void rebuild(std::string_view cleanup_warning);
  // Deletes what open made (the database with its log and index, the folder with its ignore
  // file) once the cache has failed, unless another connection uses the database.
  void give_back_created();
  // The stamps of an entry still hold: a miss deletes the row (nothing on error).
  bool dependencies_current(std::string_view manifest_json, const CacheKey& key,
                            const char* delete_sql);

  // What open found missing and made, the database by its identity.
  struct Created {
    bool folder = false;
    bool ignore_file = false;
    bool database = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  std::filesystem::path path_;
  Created created_;
  std::shared_ptr<StampScope> scope_;
  std::vector<std::string> warnings_;
  std::vector<CacheKey> pending_touches_;
  std::shared_ptr<sqlite3> connection_;
};

}  // namespace vesk::cache
