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

// A file control of this program's own, asked of a database file before the log is copied into
// it: the bytes its file system can still take (an sqlite3_int64). A file system that does not
// know it (SQLite's own) leaves the question to the system; a test's answers it.
inline constexpr int kFreeBytesFileControl = 0x76736b00;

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

// A whole-project entry as its row's texts, ready to write.
struct ProjectRow {
  CacheKey key{};
  std::string diagnostics_json;
  std::string dependencies_json;
};

// Opens (creating when missing) the database at `path` with its schema, retrying for two
// seconds while another process holds it busy.
Result<std::shared_ptr<sqlite3>, CacheError> open_database(const std::filesystem::path& path);

// A run reads the database first and writes it once, after its report: opening and the lookups
// only read, and what they find to write (a missing or outdated database to make, a damaged one
// to reset, stale or discarded rows to delete, reused entries to touch) waits for the store,
// which writes it with the new rows in one transaction.
class AnalysisCache {
 public:
  // A cache that does nothing: every lookup misses, every store is dropped.
  AnalysisCache() = default;
  // The database ".vesk-cache/cache-v2.sqlite3" under the root, opened for reading; one that is
  // missing or not current is left for the store to make. Never fails: problems become warnings
  // and leave the cache disabled.
  static AnalysisCache open(const std::filesystem::path& root);
  // Where open keeps the database of the project at `root`.
  static std::filesystem::path database_path(const std::filesystem::path& root);

  // Its lookups may hit, or its store will write (making or resetting the database first).
  bool enabled() const { return connection_ != nullptr || remake_ != Remake::None; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

  // Switches the cache off for the rest of the run with this warning.
  void disable(std::string warning);
  // The error policy: a damaged database is reset by the next store and the cache stays on;
  // any other error switches it off.
  void handle_error(const CacheError& error);

  // A hit's touch waits for the store.
  std::optional<std::vector<rules::Diagnostic>> lookup_project(const CacheKey& key);
  void store_project(const CacheKey& key, const std::vector<rules::Diagnostic>& diagnostics,
                     const DependencyManifest& manifest);
  // The row of a whole-project entry.
  static ProjectRow project_row(const CacheKey& key,
                                const std::vector<rules::Diagnostic>& diagnostics,
                                const DependencyManifest& manifest);
  // Deletes (at the store) a whole-project entry that cannot be trusted, with a warning giving
  // `reason`.
  void discard_project(const CacheKey& key, std::string_view reason);

  // A hit's touch waits for the store. `now`: the stamps the caller just made of the set the
  // component depends on now; a stored manifest equal to them holds without stamping again.
  std::optional<ComponentHit> lookup_component(
      const CacheKey& key, const std::vector<DependencyStamp>* now = nullptr);
  // Whether any component entry is stored (true on a disabled cache or an error, which the
  // lookups then meet as ever): where none is, every lookup would miss.
  bool holds_components();
  void discard_component(const CacheKey& key, std::string_view reason);
  void store_component(const std::vector<ComponentEntry>& entries);
  // Which of the keys of one store its component rows are written under: the store's eviction
  // would delete the others again in the same transaction.
  static std::vector<bool> kept_in_store(std::span<const CacheKey> keys);
  // Everything the run writes, in one transaction and one tick each, in this order: the rows
  // the lookups found stale or discarded deleted, the whole-project entry reused and the
  // component entries reused touched, the component rows (those kept_in_store) and the
  // whole-project row stored. A failure (a full disk) writes none of it and leaves the log as
  // long as its last commit made it.
  void store(std::span<const ComponentRow> rows, const ProjectRow* project);

  // The stamps of `paths` (`followed`, `reads` and `names` as `stamp_dependencies` takes
  // them), or nothing after switching the cache off with the whole-project stamping warning.
  std::optional<std::vector<DependencyStamp>> stamp_or_disable(
      const DependencyPathSet& paths, const DependencyPathSet* followed = nullptr,
      const FileReads* reads = nullptr, const ListedNames* names = nullptr);
  const StampScope* scope() const { return scope_.get(); }

 private:
  // What the store makes before it writes.
  enum class Remake {
    None,
    Create,            // missing, or not current: the schema step
    Reset,             // rows found damaged: emptied in place
    ResetUnlessSound,  // not a database when opened: emptied unless another run rebuilt it
  };
  enum class Table { Projects, Components };
  struct PendingDelete {
    Table table;
    CacheKey key;
  };

  // Makes what the store needs first; whether there is a connection to write to.
  bool ready_to_write();
  // Resets a damaged database in place (another process may hold it open, so nothing is
  // unlinked) and opens it again; the texts name what failed.
  void rebuild(std::string_view cleanup_warning);
  // Deletes what the store made (the database with its log and index, the folder with its
  // ignore file) once the cache has failed, unless another connection uses the database.
  void give_back_created();
  // The stamps of an entry still hold: a miss deletes the row at the store (nothing on error).
  bool dependencies_current(std::string_view manifest_json, const CacheKey& key, Table table,
                            const std::vector<DependencyStamp>* now = nullptr);
  Result<Unit, CacheError> write_transaction(std::span<const ComponentRow> rows,
                                             const ProjectRow* project);
  bool writes_pending() const;
  void drop_pending();

  // What the store found missing and made, the database by its identity.
  struct Created {
    bool folder = false;
    bool ignore_file = false;
    bool database = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  std::filesystem::path path_;
  Created created_;
  Remake remake_ = Remake::None;
  std::shared_ptr<StampScope> scope_;
  std::vector<std::string> warnings_;
  std::vector<PendingDelete> pending_deletes_;
  std::optional<CacheKey> pending_project_touch_;
  std::vector<CacheKey> pending_touches_;
  std::shared_ptr<sqlite3> connection_;
};

}  // namespace vesk::cache
