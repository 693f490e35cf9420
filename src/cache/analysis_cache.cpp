#include "cache/analysis_cache.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "diagnostics/diagnostic_json.hpp"
#include "util/ascii.hpp"
#include "util/file_write.hpp"
#include "util/pool.hpp"
#include "util/regular_file.hpp"

namespace vesk::cache {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 2000;
constexpr auto kOpenRetryWindow = std::chrono::seconds(2);
constexpr auto kOpenRetryPause = std::chrono::milliseconds(10);

constexpr const char* kDropTables =
    "DROP TABLE IF EXISTS analysis_entries;\n"
    "DROP TABLE IF EXISTS component_entries;\n"
    "DROP TABLE IF EXISTS cache_metadata;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS analysis_entries (\n"
    "cache_key BLOB PRIMARY KEY NOT NULL,\n"
    "diagnostics_json TEXT NOT NULL,\n"
    "dependencies_json TEXT NOT NULL,\n"
    "last_access INTEGER NOT NULL\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS component_entries (\n"
    "cache_key BLOB PRIMARY KEY NOT NULL,\n"
    "diagnostics_json TEXT NOT NULL,\n"
    "summaries_json TEXT NOT NULL,\n"
    "dependencies_json TEXT NOT NULL,\n"
    "last_access INTEGER NOT NULL\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS cache_metadata (\n"
    "singleton INTEGER PRIMARY KEY NOT NULL CHECK(singleton = 1),\n"
    "access_counter INTEGER NOT NULL\n"
    ");\n"
    "INSERT OR IGNORE INTO cache_metadata(singleton, access_counter)\n"
    "VALUES (1, 0);";

// The schema version and how many of the tables exist; then whether the counter row does.
constexpr const char* kSchemaState =
    "SELECT (SELECT user_version FROM pragma_user_version),\n"
    "(SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN\n"
    "('analysis_entries', 'component_entries', 'cache_metadata'))";
constexpr const char* kCounter = "SELECT access_counter FROM cache_metadata WHERE singleton = 1";

constexpr const char* kSelectProject =
    "SELECT diagnostics_json, dependencies_json\n"
    "FROM analysis_entries WHERE cache_key = ?1";
constexpr const char* kDeleteProject = "DELETE FROM analysis_entries WHERE cache_key = ?1";
constexpr const char* kTouchProject =
    "UPDATE analysis_entries SET last_access = ?2 WHERE cache_key = ?1";
constexpr const char* kUpsertProject =
    "INSERT INTO analysis_entries(\n"
    "cache_key, diagnostics_json, dependencies_json, last_access\n"
    ") VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(cache_key) DO UPDATE SET\n"
    "diagnostics_json = excluded.diagnostics_json,\n"
    "dependencies_json = excluded.dependencies_json,\n"
    "last_access = excluded.last_access";
constexpr const char* kEvictProjects =
    "DELETE FROM analysis_entries\n"
    "WHERE cache_key IN (\n"
    "SELECT cache_key FROM analysis_entries\n"
    "ORDER BY last_access DESC, cache_key DESC\n"
    "LIMIT -1 OFFSET ?1\n"
    ")";
constexpr const char* kSelectComponent =
    "SELECT diagnostics_json, summaries_json, dependencies_json\n"
    "FROM component_entries WHERE cache_key = ?1";
constexpr const char* kDeleteComponent = "DELETE FROM component_entries WHERE cache_key = ?1";
constexpr const char* kTouchComponent =
    "UPDATE component_entries SET last_access = ?2 WHERE cache_key = ?1";
constexpr const char* kUpsertComponent =
    "INSERT INTO component_entries(\n"
    "cache_key, diagnostics_json, summaries_json,\n"
    "dependencies_json, last_access\n"
    ") VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(cache_key) DO UPDATE SET\n"
    "diagnostics_json = excluded.diagnostics_json,\n"
    "summaries_json = excluded.summaries_json,\n"
    "dependencies_json = excluded.dependencies_json,\n"
    "last_access = excluded.last_access";
constexpr const char* kEvictComponents =
    "DELETE FROM component_entries\n"
    "WHERE cache_key IN (\n"
    "SELECT cache_key FROM component_entries\n"
    "ORDER BY last_access DESC, cache_key DESC\n"
    "LIMIT -1 OFFSET ?1\n"
    ")";
constexpr const char* kCountProjects = "SELECT count(*) FROM analysis_entries";
constexpr const char* kCountComponents = "SELECT count(*) FROM component_entries";
constexpr const char* kAnyComponent = "SELECT EXISTS (SELECT 1 FROM component_entries)";
constexpr const char* kTick =
    "UPDATE cache_metadata\n"
    "SET access_counter = access_counter + 1\n"
    "WHERE singleton = 1\n"
    "RETURNING access_counter";

// Every run that opens the database alone replays the whole write-ahead log into a fresh index
// first, reading it page by page: a log left at SQLite's own checkpoint size (a thousand pages,
// after one store of a large project) would cost every warm run more than reading its sources.
// So a commit that leaves the log this long copies it back and empties it. Replaying a megabyte
// costs a warm run less than the sync of a copy, which then comes every eight warm runs.
constexpr std::int64_t kLogCheckpointBytes = 1 << 20;

using Connection = std::shared_ptr<sqlite3>;

CacheError sqlite_error(sqlite3* db, int code) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return CacheError::sqlite(code, message != nullptr ? message : sqlite3_errstr(code));
}

// One prepared statement, finalized when dropped.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Statement(Statement&& other) noexcept
      : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  static Result<Statement, CacheError> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) return make_err(sqlite_error(db, code));
    return Statement(db, statement);
  }

  Result<Unit, CacheError> bind_key(int index, const CacheKey& key) {
    return check(sqlite3_bind_blob(statement_, index, key.data(), static_cast<int>(key.size()),
                                   SQLITE_TRANSIENT));
  }
  // Not copied: SQLite reads the bytes until the statement is reset, bound anew or finalized,
  // so only a string that outlives the statement's use is taken, never a temporary.
  Result<Unit, CacheError> bind_text(int index, const std::string& text) {
    return check(sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                     SQLITE_STATIC, SQLITE_UTF8));
  }
  Result<Unit, CacheError> bind_text(int index, const std::string&& text) = delete;
  Result<Unit, CacheError> bind_int(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(statement_, index, value));
  }

  // True with a row, false when done.
  Result<bool, CacheError> step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return make_err(sqlite_error(db_, code));
  }
  Result<Unit, CacheError> run() {
    while (true) {
      auto row = step();
      if (!row.ok()) return make_err(std::move(row).error());
      if (!row.value()) return Unit{};
    }
  }

  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

  Result<std::string, CacheError> text(int column) {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) {
      return make_err(column_type_error(column));
    }
    const auto* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  }
  Result<std::int64_t, CacheError> integer(int column) {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
      return make_err(column_type_error(column));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
  }

 private:
  Result<Unit, CacheError> check(int code) {
    if (code != SQLITE_OK) return make_err(sqlite_error(db_, code));
    return Unit{};
  }
  // Every column read has the one type the schema declares and each store writes: another one
  // was not written by a run, and the database counts as damaged.
  CacheError column_type_error(int column) const {
    static constexpr const char* kTypes[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    const int type = sqlite3_column_type(statement_, column);
    const char* name = sqlite3_column_name(statement_, column);
    return CacheError::sqlite(SQLITE_CORRUPT,
                              fmt::format("Invalid column type {} at index: {}, name: {}",
                                          type >= 1 && type <= 5 ? kTypes[type] : "Unknown", column,
                                          name != nullptr ? name : ""));
  }

  sqlite3* db_;
  sqlite3_stmt* statement_;
};

Result<Unit, CacheError> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return Unit{};
  std::string text = message != nullptr ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return make_err(CacheError::sqlite(sqlite3_extended_errcode(db), std::move(text)));
}

void rollback_if_open(sqlite3* db) {
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The log as of its last commit: its length (the header and every committed frame), and the
// database's once that commit is copied back.
struct CommittedLog {
  std::int64_t log_length = 0;
  std::int64_t database_length = 0;
};

// SQLite maps the log index in regions of this size.
constexpr std::size_t kLogIndexRegion = 32768;

// The first region of the log index as this connection maps it, or null. Only a database the log
// mode reached on disk has its log index mapped by this connection; mapping it here first (a
// switch to the log that failed) would leave the mapping behind.
volatile void* mapped_log_index(sqlite3_file* database) {
  if (database == nullptr || database->pMethods == nullptr || database->pMethods->iVersion < 2)
    return nullptr;
  unsigned char versions[2] = {0, 0};
  if (database->pMethods->xRead(database, versions, sizeof versions, 18) != SQLITE_OK ||
      versions[0] != 2 || versions[1] != 2) {
    return nullptr;
  }
  volatile void* region = nullptr;
  if (database->pMethods->xShmMap(database, 0, kLogIndexRegion, 0, &region) != SQLITE_OK) {
    return nullptr;
  }
  return region;
}

// Read from the first copy of the log index's header in the shared memory (its layout is
// SQLite's file format). Only under the write lock, when no writer can be changing it.
std::optional<CommittedLog> committed_log(sqlite3_file* database) {
  volatile void* region = mapped_log_index(database);
  if (region == nullptr) return std::nullopt;
  constexpr std::size_t kHeaderBytes = 48;
  unsigned char copies[2 * kHeaderBytes];
  std::memcpy(copies, const_cast<const void*>(region), sizeof copies);
  if (std::memcmp(copies, copies + kHeaderBytes, kHeaderBytes) != 0 || copies[12] != 1)
    return std::nullopt;
  std::uint16_t encoded_page_size = 0;
  std::uint32_t frames = 0;
  std::uint32_t pages = 0;
  std::memcpy(&encoded_page_size, copies + 14, sizeof encoded_page_size);
  std::memcpy(&frames, copies + 16, sizeof frames);
  std::memcpy(&pages, copies + 20, sizeof pages);
  const std::int64_t page_size = (encoded_page_size & 0xfe00) + ((encoded_page_size & 1) << 16);
  if (frames == 0) return CommittedLog{};
  constexpr std::int64_t kLogHeader = 32;
  constexpr std::int64_t kFrameHeader = 24;
  return CommittedLog{kLogHeader + std::int64_t{frames} * (kFrameHeader + page_size),
                      std::int64_t{pages} * page_size};
}

// Whether the database runs with the write-ahead log (the shared memory exists only then).
bool in_log_mode(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &statement, nullptr) != SQLITE_OK)
    return false;
  bool wal = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    wal = mode != nullptr && util::ascii_lower(mode) == "wal";
  }
  sqlite3_finalize(statement);
  return wal;
}

// A write that failed (a full disk, a file-size limit) leaves the frames it appended in the log,
// past its last commit, and SQLite keeps the file at that length: on a full disk, every byte
// the store could take. Under the write lock, where no other writer appends, the log is cut
// back to its commits; then it is copied back and emptied, when no other connection reads it
// and the copy needs no room the database does not have: a copy cut short by a full disk
// keeps the pages it wrote. Nothing here waits for another connection, and what fails is left
// as it is.
void give_back_log_space(sqlite3* db) {
  sqlite3_busy_timeout(db, 0);
  if (in_log_mode(db) &&
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_file* database = nullptr;
    sqlite3_file* log = nullptr;
    bool copy_back = false;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &database) == SQLITE_OK &&
        sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
        log != nullptr && log->pMethods != nullptr) {
      sqlite3_int64 length = 0;
      sqlite3_int64 database_length = 0;
      const auto committed = committed_log(database);
      if (committed && log->pMethods->xFileSize(log, &length) == SQLITE_OK &&
          length > committed->log_length) {
        log->pMethods->xTruncate(log, committed->log_length);
      }
      copy_back = committed &&
                  database->pMethods->xFileSize(database, &database_length) == SQLITE_OK &&
                  database_length >= committed->database_length;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (copy_back) {
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

// The given column of the statement's first row, an integer.
Result<std::int64_t, CacheError> integer_row(Statement& statement, int column) {
  auto row = statement.step();
  if (!row.ok()) return make_err(std::move(row).error());
  if (!row.value()) return make_err(CacheError::sqlite(SQLITE_NOTFOUND, "Query returned no rows"));
  return statement.integer(column);
}

Result<std::int64_t, CacheError> next_access_tick(sqlite3* db) {
  auto statement = Statement::prepare(db, kTick);
  if (!statement.ok()) return make_err(std::move(statement).error());
  return integer_row(statement.value(), 0);
}

// Runs the eviction only when the table holds more rows than it keeps. The eviction orders rows
// by their last column, which SQLite reaches only through each row's overflow pages: every
// stored summary text would be read again. Counting visits the tree's own pages only.
Result<Unit, CacheError> evict_over(sqlite3* db, const char* count_sql, const char* evict_sql,
                                    std::size_t limit) {
  auto count = Statement::prepare(db, count_sql);
  if (!count.ok()) return make_err(std::move(count).error());
  auto rows = integer_row(count.value(), 0);
  if (!rows.ok()) return make_err(std::move(rows).error());
  if (rows.value() <= static_cast<std::int64_t>(limit)) return Unit{};
  auto evict = Statement::prepare(db, evict_sql);
  if (!evict.ok()) return make_err(std::move(evict).error());
  auto done = evict.value().bind_int(1, static_cast<std::int64_t>(limit));
  if (done.ok()) done = evict.value().run();
  return done;
}

// Runs `body` inside BEGIN DEFERRED ... COMMIT, rolling back when it fails.
template <typename Body>
Result<Unit, CacheError> in_transaction(sqlite3* db, Body&& body) {
  auto begun = exec(db, "BEGIN DEFERRED");
  if (!begun.ok()) return begun;
  auto done = body();
  if (done.ok()) done = exec(db, "COMMIT");
  if (!done.ok()) {
    rollback_if_open(db);
    give_back_log_space(db);
  }
  return done;
}

// A pragma's integer value for the connection's database `schema`, `fallback` when it cannot be
// read.
std::int64_t schema_pragma(sqlite3* db, const char* schema, const char* pragma,
                           std::int64_t fallback) {
  std::int64_t value = fallback;
  char* sql = sqlite3_mprintf("PRAGMA \"%w\".%s", schema, pragma);
  sqlite3_stmt* statement = nullptr;
  if (sql != nullptr && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_free(sql);
  return value;
}

// Whether the file system of the connection's database `schema` has room for the pages that
// copying the log back adds to the database file. A copy that meets a full disk stops part way
// and keeps what it wrote: the disk is left full, the database file grown. The free bytes are
// asked of the database's file first (a file control of this program's own, which a test's
// file system answers), then of the system.
bool room_to_copy_back(sqlite3* db, const char* schema) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr ||
      file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return false;
  }
  const std::int64_t needed =
      schema_pragma(db, schema, "page_count", 0) * schema_pragma(db, schema, "page_size", 4096) -
      size;
  if (needed <= 0) return true;
  sqlite3_int64 free = 0;
  if (sqlite3_file_control(db, schema, kFreeBytesFileControl, &free) != SQLITE_OK) {
    struct statvfs info {};
    const char* name = sqlite3_db_filename(db, schema);
    if (name == nullptr || ::statvfs(name, &info) != 0) return false;
    free = static_cast<sqlite3_int64>(info.f_bavail) * static_cast<sqlite3_int64>(info.f_frsize);
  }
  // The file system's own records of the new blocks take a little room too.
  return free >= needed + needed / 16 + 65536;
}

// The write-ahead-log hook, run after each commit. The copy back does not block other
// connections; the log is then emptied only if no other connection is reading it or writing,
// without waiting: a busy log is left for a later commit. The copy syncs the files, so only
// every few warm runs pays for it, and the writer that just stored a large entry. SQLite lets
// the hook read the database, so it asks the page size, once the log is long enough that it may
// matter: a database keeps the page size it was made with. The commit stands whatever the copy
// meets, so the hook reports nothing: a later commit tries again.
int keep_log_short(void*, sqlite3* db, const char* schema, int pages) {
  constexpr std::int64_t kLargestPageSize = 65536;
  if (pages * kLargestPageSize < kLogCheckpointBytes) return SQLITE_OK;
  if (pages * schema_pragma(db, schema, "page_size", 4096) < kLogCheckpointBytes) {
    return SQLITE_OK;
  }
  if (!room_to_copy_back(db, schema)) return SQLITE_OK;
  if (sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }
  return SQLITE_OK;
}

Connection own(sqlite3* db) { return Connection(db, [](sqlite3* d) { sqlite3_close_v2(d); }); }

// Whether an open may make what it does not find (the file, the log mode, the schema).
enum class Access { Read, Write };

Result<Connection, CacheError> raw_open(const fs::path& path, Access access) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_NOFOLLOW | (access == Access::Write ? SQLITE_OPEN_CREATE : 0);
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection = own(db);
  if (code != SQLITE_OK) return make_err(sqlite_error(db, code));
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The last connection to close would checkpoint the log, sync the file and take the
  // exclusive lock to delete the log: a slow sync on a busy disk then holds off every run
  // opening meanwhile past its wait, and every warm run pays for it. Writers checkpoint the log
  // as it grows instead.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(db, keep_log_short, nullptr);
  return connection;
}

// Whether the database holds this schema version, its tables and the counter row, as the
// schema step would leave it. A counter that no tick can raise (not an integer, or at the
// largest one, where adding one gives a real number) would fail every store: damage.
Result<bool, CacheError> schema_is_current(sqlite3* db) {
  auto state = Statement::prepare(db, kSchemaState);
  if (!state.ok()) return make_err(std::move(state).error());
  auto version = integer_row(state.value(), 0);
  if (!version.ok()) return make_err(std::move(version).error());
  auto tables = state.value().integer(1);
  if (!tables.ok()) return make_err(std::move(tables).error());
  if (static_cast<std::int32_t>(version.value()) != 1 || tables.value() != 3) return false;
  auto counter = Statement::prepare(db, kCounter);
  if (!counter.ok()) return make_err(std::move(counter).error());
  auto row = counter.value().step();
  if (!row.ok()) return make_err(std::move(row).error());
  if (!row.value()) return false;
  auto value = counter.value().integer(0);
  if (!value.ok() || value.value() == std::numeric_limits<std::int64_t>::max()) {
    return make_err(CacheError::sqlite(
        SQLITE_CORRUPT,
        fmt::format("invalid access counter: {}",
                    value.ok() ? std::to_string(value.value()) : "not an integer")));
  }
  return true;
}

// SQLite grows the log index (the `-shm` file it maps into memory) by writing the last byte of
// each 4 KiB page: on a file system of smaller blocks the rest of each page stays a hole, and the
// first store through the mapping into a hole that a full disk cannot fill kills the process
// with SIGBUS. So once SQLite has mapped the index, its pages are faulted in writable through
// that mapping, which takes their blocks or says that it cannot; a disk without them is a full
// disk. (A descriptor of this program's own on the file would drop SQLite's locks on it when
// closed.) A kernel without the request leaves the pages as SQLite made them.
Result<Unit, CacheError> allocate_log_index(sqlite3* db) {
  sqlite3_file* database = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &database) != SQLITE_OK) {
    return Unit{};
  }
  volatile void* region = mapped_log_index(database);
  if (region != nullptr &&
      ::madvise(const_cast<void*>(region), kLogIndexRegion, MADV_POPULATE_WRITE) != 0 &&
      errno == EFAULT) {
    return make_err(CacheError::sqlite(SQLITE_FULL, sqlite3_errstr(SQLITE_FULL)));
  }
  return Unit{};
}

// One attempt at opening. Reading writes nothing: a database not in the log mode or not current
// gives no connection, and the store makes it. Writing switches to the log mode and runs the
// schema step as needed.
Result<Connection, CacheError> open_attempt(const fs::path& path, Access access) {
  auto opened = raw_open(path, access);
  if (!opened.ok()) return opened;
  Connection connection = std::move(opened).value();
  sqlite3* db = connection.get();
  auto fail = [&](CacheError error) -> Result<Connection, CacheError> {
    rollback_if_open(db);
    give_back_log_space(db);
    return make_err(std::move(error));
  };
  // Large pages for a new database (an existing one keeps its own): a stored summary text then
  // spans a sixteenth of the pages, each written to the log with a header and a call of its own.
  if (access == Access::Write) {
    auto page_size = exec(db, "PRAGMA page_size = 65536");
    if (!page_size.ok()) return fail(std::move(page_size).error());
  }
  std::string current;
  {
    auto mode = Statement::prepare(db, "PRAGMA journal_mode");
    if (!mode.ok()) return fail(std::move(mode).error());
    auto row = mode.value().step();
    if (!row.ok()) return fail(std::move(row).error());
    if (row.value()) {
      auto text = mode.value().text(0);
      if (!text.ok()) return fail(std::move(text).error());
      current = std::move(text).value();
    }
  }
  if (util::ascii_lower(current) != "wal") {
    if (access == Access::Read) return Connection();
    auto set = exec(db, "PRAGMA journal_mode = WAL");
    if (!set.ok()) return fail(std::move(set).error());
  }
  auto synchronous = exec(db, "PRAGMA synchronous = NORMAL");
  if (!synchronous.ok()) return fail(std::move(synchronous).error());
  // A store larger than SQLite's default page cache (2 MB) spills pages into the log and reads
  // them back for every later insert: a first run of a large project read each page about
  // eight times. The cache takes memory only as pages are used.
  auto page_cache = exec(db, "PRAGMA cache_size = -65536");
  if (!page_cache.ok()) return fail(std::move(page_cache).error());
  // A current database is only read: the write lock would queue every run behind the others.
  auto current_schema = schema_is_current(db);
  if (!current_schema.ok()) return fail(std::move(current_schema).error());
  auto allocated = allocate_log_index(db);
  if (!allocated.ok()) return fail(std::move(allocated).error());
  if (current_schema.value()) return connection;
  if (access == Access::Read) return Connection();
  auto begun = exec(db, "BEGIN IMMEDIATE");
  if (!begun.ok()) return fail(std::move(begun).error());
  std::int64_t version = 0;
  {
    auto statement = Statement::prepare(db, "PRAGMA user_version");
    if (!statement.ok()) return fail(std::move(statement).error());
    auto row = statement.value().step();
    if (!row.ok()) return fail(std::move(row).error());
    if (row.value()) {
      auto value = statement.value().integer(0);
      if (!value.ok()) return fail(std::move(value).error());
      version = value.value();
    }
  }
  if (static_cast<std::int32_t>(version) != 1) {
    auto dropped = exec(db, kDropTables);
    if (!dropped.ok()) return fail(std::move(dropped).error());
  }
  for (const char* sql : {kSchema, "PRAGMA user_version = 1", "COMMIT"}) {
    auto done = exec(db, sql);
    if (!done.ok()) return fail(std::move(done).error());
  }
  return connection;
}

bool is_busy(const CacheError& error) {
  return error.kind == CacheError::Kind::Sqlite &&
         (error.sqlite_code == SQLITE_BUSY || error.sqlite_code == SQLITE_LOCKED);
}

// Whether `path` names a file of any kind, and which.
std::optional<struct stat> file_at(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

fs::path ignore_file_of(const fs::path& folder) { return folder / ".gitignore"; }
constexpr std::string_view kEverything = "*\n";

// A link where the cache folder or database should be: another program's file, or a way out
// of the project. Checked without following it.
std::optional<CacheError> link_in_the_way(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return CacheError::io(path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  return std::nullopt;
}

std::optional<CacheError> links_in_the_way(const fs::path& database) {
  for (const fs::path& path :
       {database.parent_path(), database, fs::path(database.native() + "-wal"),
        fs::path(database.native() + "-shm")}) {
    if (auto error = link_in_the_way(path)) return error;
  }
  return std::nullopt;
}

// Keeps the folder out of the project's commits, as other tools' caches do. A `.gitignore`
// already there is the user's and stays as it is. The cache works without it, so a failure
// only leaves it missing.
void ignore_for_version_control(const fs::path& folder) {
  const fs::path path = ignore_file_of(folder);
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const bool written = !util::write_all(fd, kEverything);
  if (::close(fd) != 0 || !written) ::unlink(path.c_str());
}

// Empties a damaged database in place: SQLite's reset of the whole file under an exclusive
// lock, then a fresh vacuum. Other processes that hold the file open see an empty database.
// The log of the file that was overwritten outlives the reset with its frames, of the old page
// size: every open of the reset database then fails as "not a database" until it is emptied, so
// it is emptied here (SQLite's truncating checkpoint, which waits for readers as any writer
// does; one that cannot leaves it to a later run).
Result<Unit, CacheError> reset_database(const fs::path& path) {
  if (auto link = links_in_the_way(path)) return make_err(std::move(*link));
  auto opened = raw_open(path, Access::Write);
  if (!opened.ok()) return make_err(std::move(opened).error());
  sqlite3* db = opened.value().get();
  sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
  auto vacuumed = exec(db, "VACUUM");
  sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  if (!vacuumed.ok()) return vacuumed;
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return Unit{};
}

// Deletes a database a run made and could not use (a full disk), with its log and index. Only
// while no connection in any process holds it: SQLite's last connection takes the exclusive
// lock to delete a log, and so does this, without waiting. The files go through SQLite's file
// system, as its own deletions do.
bool remove_unused_database(const fs::path& path, std::uint64_t device, std::uint64_t inode) {
  const auto same_file = [&] {
    const auto info = file_at(path);
    return info && S_ISREG(info->st_mode) && info->st_dev == device && info->st_ino == inode;
  };
  if (links_in_the_way(path) || !same_file()) return false;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return false;
  const std::string log = path.native() + "-wal";
  const std::string index = path.native() + "-shm";
  const std::string journal = path.native() + "-journal";
  sqlite3_filename name =
      sqlite3_create_filename(path.c_str(), journal.c_str(), log.c_str(), 0, nullptr);
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (name == nullptr || file == nullptr) {
    sqlite3_free_filename(name);
    sqlite3_free(file);
    return false;
  }
  std::memset(static_cast<void*>(file), 0, static_cast<std::size_t>(vfs->szOsFile));
  bool removed = false;
  int flags = 0;
  if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &flags) ==
          SQLITE_OK &&
      file->pMethods != nullptr) {
    if (file->pMethods->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_OK &&
        file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK && same_file()) {
      removed = true;
      for (const std::string* each : {&log, &index, &path.native()}) {
        const int code = vfs->xDelete(vfs, each->c_str(), 0);
        removed = removed && (code == SQLITE_OK || code == SQLITE_IOERR_DELETE_NOENT);
      }
    }
    file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  }
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  sqlite3_free(file);
  sqlite3_free_filename(name);
  return removed;
}

// The text columns of the row stored under `key`, or none when there is no such row.
Result<std::optional<std::vector<std::string>>, CacheError> select_texts(sqlite3* db,
                                                                         const char* sql,
                                                                         const CacheKey& key,
                                                                         int columns) {
  auto statement = Statement::prepare(db, sql);
  if (!statement.ok()) return make_err(std::move(statement).error());
  auto bound = statement.value().bind_key(1, key);
  if (!bound.ok()) return make_err(std::move(bound).error());
  auto row = statement.value().step();
  if (!row.ok()) return make_err(std::move(row).error());
  if (!row.value()) return std::optional<std::vector<std::string>>();
  std::vector<std::string> texts;
  for (int i = 0; i < columns; ++i) {
    auto text = statement.value().text(i);
    if (!text.ok()) return make_err(std::move(text).error());
    texts.push_back(std::move(text).value());
  }
  return std::optional<std::vector<std::string>>(std::move(texts));
}

Result<Unit, CacheError> delete_key(sqlite3* db, const char* sql, const CacheKey& key) {
  auto statement = Statement::prepare(db, sql);
  if (!statement.ok()) return make_err(std::move(statement).error());
  auto bound = statement.value().bind_key(1, key);
  if (!bound.ok()) return bound;
  return statement.value().run();
}

// The order in which one store writes its rows. An insert compares the new key with rows already
// in the tree, and a compared row that spills onto overflow pages is read whole, summaries and
// all: written smallest first, the large rows are compared with least often. Of a key given
// twice only the last row is written, which is what the upserts would leave.
std::vector<std::size_t> write_order(std::span<const ComponentRow> rows) {
  std::map<CacheKey, std::size_t> last;
  for (std::size_t i = 0; i < rows.size(); ++i) last[rows[i].key] = i;
  std::vector<std::size_t> order;
  order.reserve(last.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (last[rows[i].key] == i) order.push_back(i);
  }
  const auto size = [&](std::size_t i) {
    return rows[i].diagnostics_json.size() + rows[i].summaries_json.size() +
           rows[i].dependencies_json.size();
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return size(a) < size(b); });
  return order;
}

// Every report writes spans as 1-based positions whose end does not come before their start:
// a stored finding with any other span (in its place, a related location or a fix's edit) was
// not written by a run, and the row counts as damaged.
std::optional<CacheError> invalid_span(std::span<const rules::Diagnostic> diagnostics) {
  const auto bad = [](const source::SourceSpan& span) -> std::optional<std::string_view> {
    for (const source::SourcePosition& at : {span.start, span.end}) {
      if (at.line == 0 || at.column == 0) return "is not 1-based";
    }
    if (span.end < span.start) return "ends before it starts";
    return std::nullopt;
  };
  for (const rules::Diagnostic& d : diagnostics) {
    std::vector<const source::SourceSpan*> spans{&d.span};
    for (const auto& location : d.related_locations) spans.push_back(&location.span);
    if (d.fix) {
      for (const auto& edit : d.fix->edits) spans.push_back(&edit.span);
    }
    for (const source::SourceSpan* span : spans) {
      if (const auto what = bad(*span)) {
        return CacheError::json(fmt::format("the span of a {} finding in {}, {}:{} to {}:{}, {}",
                                            d.rule_id, d.path, span->start.line,
                                            span->start.column, span->end.line,
                                            span->end.column, *what));
      }
    }
  }
  return std::nullopt;
}

Result<Connection, CacheError> open_retrying(const fs::path& path, Access access) {
  const auto deadline = std::chrono::steady_clock::now() + kOpenRetryWindow;
  while (true) {
    auto attempt = open_attempt(path, access);
    if (attempt.ok() || !is_busy(attempt.error()) || std::chrono::steady_clock::now() >= deadline) {
      return attempt;
    }
    std::this_thread::sleep_for(kOpenRetryPause);
  }
}

// The database for the lookups, without writing anything: none when it is missing or not
// current.
Result<Connection, CacheError> open_for_reading(const fs::path& path) {
  if (auto link = links_in_the_way(path)) return make_err(std::move(*link));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return Connection();
  }
  return open_retrying(path, Access::Read);
}

}  // namespace

Result<std::shared_ptr<sqlite3>, CacheError> open_database(const fs::path& path) {
  std::error_code error;
  const fs::path folder = path.parent_path();
  if (auto link = link_in_the_way(folder)) return make_err(std::move(*link));
  fs::create_directories(folder, error);
  if (error) return make_err(CacheError::io(folder, error));
  if (auto link = links_in_the_way(path)) return make_err(std::move(*link));
  ignore_for_version_control(folder);
  return open_retrying(path, Access::Write);
}

fs::path AnalysisCache::database_path(const fs::path& root) {
  return root / kCacheFolderName / "cache-v2.sqlite3";
}

AnalysisCache AnalysisCache::open(const fs::path& root) {
  AnalysisCache cache;
  cache.path_ = database_path(root);
  cache.scope_ = std::make_shared<StampScope>(root);
  auto opened = open_for_reading(cache.path_);
  if (opened.ok()) {
    cache.connection_ = std::move(opened).value();
    if (!cache.connection_) cache.remake_ = Remake::Create;
  } else if (opened.error().rebuildable()) {
    cache.warnings_.push_back(fmt::format("analysis cache was corrupt and is being rebuilt: {}",
                                          opened.error().display()));
    cache.remake_ = Remake::ResetUnlessSound;
  } else {
    cache.warnings_.push_back(
        fmt::format("analysis cache is disabled: {}", opened.error().display()));
  }
  return cache;
}

bool AnalysisCache::ready_to_write() {
  switch (std::exchange(remake_, Remake::None)) {
    case Remake::None: break;
    case Remake::Create: {
      const fs::path folder = path_.parent_path();
      const bool had_folder = file_at(folder).has_value();
      const bool had_ignore_file = file_at(ignore_file_of(folder)).has_value();
      const bool had_database = file_at(path_).has_value();
      auto opened = open_database(path_);
      if (const auto made = file_at(path_); made && !had_database) {
        created_ = {!had_folder, !had_ignore_file && file_at(ignore_file_of(folder)), true,
                    static_cast<std::uint64_t>(made->st_dev),
                    static_cast<std::uint64_t>(made->st_ino)};
      }
      if (opened.ok()) {
        connection_ = std::move(opened).value();
      } else {
        warnings_.push_back(
            fmt::format("analysis cache is disabled: {}", opened.error().display()));
        give_back_created();
      }
      break;
    }
    case Remake::Reset:
      rebuild("analysis cache is disabled because rebuild cleanup failed: {}");
      break;
    case Remake::ResetUnlessSound: {
      // Another run may have rebuilt it meanwhile; resetting again would drop what it stored.
      auto again = open_database(path_);
      if (again.ok()) {
        connection_ = std::move(again).value();
      } else {
        rebuild("analysis cache is disabled because the corrupt database could not be removed: {}");
      }
      break;
    }
  }
  return connection_ != nullptr;
}

// A run that made the cache and cannot write it (a full disk) leaves the disk as it found it:
// the log alone cannot be given back once a store has committed to it, since copying it into
// the database takes more room still.
void AnalysisCache::give_back_created() {
  const Created created = std::exchange(created_, {});
  if (!created.database || connection_) return;
  if (!remove_unused_database(path_, created.device, created.inode)) return;
  const fs::path folder = path_.parent_path();
  if (created.ignore_file) {
    // Only the file as it was written: anything else in it is someone's.
    const fs::path ignore = ignore_file_of(folder);
    util::RegularFile file(ignore, /*follow_links=*/false);
    if (file.status() == util::RegularFile::Status::Open) {
      char text[4] = {};
      const ssize_t size = file.read(text, sizeof text);
      if (std::string_view(text, size > 0 ? static_cast<std::size_t>(size) : 0) == kEverything) {
        ::unlink(ignore.c_str());
      }
    }
  }
  if (created.folder) ::rmdir(folder.c_str());
}

void AnalysisCache::rebuild(std::string_view cleanup_warning) {
  auto reset = reset_database(path_);
  if (!reset.ok()) {
    warnings_.push_back(fmt::format(fmt::runtime(cleanup_warning), reset.error().display()));
    return;
  }
  auto reopened = open_database(path_);
  if (!reopened.ok()) {
    warnings_.push_back(fmt::format("analysis cache is disabled after rebuild failed: {}",
                                    reopened.error().display()));
    return;
  }
  connection_ = std::move(reopened).value();
}

void AnalysisCache::drop_pending() {
  pending_deletes_.clear();
  pending_project_touch_.reset();
  pending_touches_.clear();
}

bool AnalysisCache::writes_pending() const {
  return !pending_deletes_.empty() || pending_project_touch_ || !pending_touches_.empty();
}

void AnalysisCache::disable(std::string warning) {
  connection_.reset();
  remake_ = Remake::None;
  drop_pending();
  warnings_.push_back(std::move(warning));
}

void AnalysisCache::handle_error(const CacheError& error) {
  // Another run that met a damaged file empties it in place to rebuild it; this run then finds
  // the tables gone. The database is sound again, so open it afresh and go on without a word.
  const bool emptied_by_another_run =
      error.kind == CacheError::Kind::Sqlite && !error.rebuildable() && connection_ &&
      [&] {
        auto current = schema_is_current(connection_.get());
        return current.ok() && !current.value();
      }();
  connection_.reset();
  remake_ = Remake::None;
  drop_pending();
  if (emptied_by_another_run) {
    auto reopened = open_for_reading(path_);
    if (reopened.ok()) {
      connection_ = std::move(reopened).value();
      if (!connection_) remake_ = Remake::Create;
      return;
    }
  }
  if (error.rebuildable() && !path_.empty()) {
    warnings_.push_back(
        fmt::format("analysis cache was corrupt and is being rebuilt: {}", error.display()));
    remake_ = Remake::Reset;
  } else {
    warnings_.push_back(fmt::format("analysis cache is disabled: {}", error.display()));
    give_back_created();
  }
}

bool AnalysisCache::dependencies_current(std::string_view manifest_json, const CacheKey& key,
                                         Table table, const std::vector<DependencyStamp>* now) {
  auto manifest = manifest_from_json(manifest_json);
  if (!manifest.ok()) {
    handle_error(CacheError::json(manifest.error().to_string()));
    return false;
  }
  // The run's own stamps (`now`) list folders with the run's names, the entry's with those of
  // the run that stored it: both hold the names of the entry's own literals, the only ones its
  // findings rest on, so either agreeing says that none of those entries changed.
  if (now != nullptr && same_stamps(manifest.value().dependencies, *now)) return true;
  const auto& names = manifest.value().names;
  auto current = stamps_current(manifest.value().dependencies, *scope_, names ? &*names : nullptr);
  if (!current.ok()) {
    handle_error(current.error());
    return false;
  }
  if (current.value()) return true;
  pending_deletes_.push_back({table, key});
  return false;
}

std::optional<std::vector<rules::Diagnostic>> AnalysisCache::lookup_project(const CacheKey& key) {
  if (!connection_) return std::nullopt;
  auto row = select_texts(connection_.get(), kSelectProject, key, 2);
  if (!row.ok()) {
    handle_error(row.error());
    return std::nullopt;
  }
  if (!row.value()) return std::nullopt;
  const std::string& diagnostics_json = (*row.value())[0];
  const std::string& dependencies_json = (*row.value())[1];
  if (!dependencies_current(dependencies_json, key, Table::Projects)) return std::nullopt;
  auto diagnostics = rules::diagnostics_from_json(diagnostics_json);
  if (!diagnostics.ok()) {
    handle_error(CacheError::json(diagnostics.error().to_string()));
    return std::nullopt;
  }
  if (auto invalid = invalid_span(diagnostics.value())) {
    handle_error(*invalid);
    return std::nullopt;
  }
  pending_project_touch_ = key;
  return std::move(diagnostics).value();
}

ProjectRow AnalysisCache::project_row(const CacheKey& key,
                                      const std::vector<rules::Diagnostic>& diagnostics,
                                      const DependencyManifest& manifest) {
  return {key, rules::diagnostics_to_compact_json(diagnostics), manifest_to_json(manifest)};
}

void AnalysisCache::store_project(const CacheKey& key,
                                  const std::vector<rules::Diagnostic>& diagnostics,
                                  const DependencyManifest& manifest) {
  const ProjectRow row = project_row(key, diagnostics, manifest);
  store({}, &row);
}

void AnalysisCache::discard_project(const CacheKey& key, std::string_view reason) {
  if (!connection_) return;
  pending_deletes_.push_back({Table::Projects, key});
  warnings_.push_back(
      fmt::format("analysis cache entry was corrupt and is being rebuilt: {}", reason));
}

std::optional<ComponentHit> AnalysisCache::lookup_component(
    const CacheKey& key, const std::vector<DependencyStamp>* now) {
  if (!connection_) return std::nullopt;
  auto row = select_texts(connection_.get(), kSelectComponent, key, 3);
  if (!row.ok()) {
    handle_error(row.error());
    return std::nullopt;
  }
  if (!row.value()) return std::nullopt;
  const std::vector<std::string>& columns = *row.value();
  if (!dependencies_current(columns[2], key, Table::Components, now)) return std::nullopt;
  auto diagnostics = rules::diagnostics_from_json(columns[0]);
  if (!diagnostics.ok()) {
    handle_error(CacheError::json(diagnostics.error().to_string()));
    return std::nullopt;
  }
  if (auto invalid = invalid_span(diagnostics.value())) {
    handle_error(*invalid);
    return std::nullopt;
  }
  auto summaries = semantic::summaries::SummaryTable::parse(columns[1]);
  if (!summaries.ok()) {
    handle_error(CacheError::json(summaries.error().to_string()));
    return std::nullopt;
  }
  pending_touches_.push_back(key);
  return ComponentHit{std::move(diagnostics).value(), std::move(summaries).value()};
}

bool AnalysisCache::holds_components() {
  // A database the store makes or resets holds nothing yet.
  if (!connection_) return remake_ == Remake::None;
  auto statement = Statement::prepare(connection_.get(), kAnyComponent);
  if (!statement.ok()) return true;
  auto any = integer_row(statement.value(), 0);
  return !any.ok() || any.value() != 0;
}

void AnalysisCache::discard_component(const CacheKey& key, std::string_view reason) {
  if (!connection_) return;
  // Its key stays among the touches: the deletion comes first, so the touch changes no row.
  pending_deletes_.push_back({Table::Components, key});
  warnings_.push_back(
      fmt::format("analysis cache entry was corrupt and is being rebuilt: {}", reason));
}

std::vector<bool> AnalysisCache::kept_in_store(std::span<const CacheKey> keys) {
  // Every entry gets this store's tick, above all others, and eviction keeps the greatest keys
  // among equal ticks.
  std::vector<CacheKey> distinct(keys.begin(), keys.end());
  std::sort(distinct.begin(), distinct.end(), std::greater<>());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<bool> kept(keys.size(), true);
  if (distinct.size() <= kComponentEntryLimit) return kept;
  const CacheKey lowest_kept = distinct[kComponentEntryLimit - 1];
  for (std::size_t i = 0; i < keys.size(); ++i) kept[i] = !(keys[i] < lowest_kept);
  return kept;
}

void AnalysisCache::store_component(const std::vector<ComponentEntry>& entries) {
  if (entries.empty() || !enabled()) return;
  // Entries past the limit are neither serialised nor written.
  std::vector<CacheKey> keys;
  keys.reserve(entries.size());
  for (const ComponentEntry& entry : entries) keys.push_back(entry.key);
  const std::vector<bool> kept_mask = kept_in_store(keys);
  std::vector<const ComponentEntry*> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept_mask[i]) kept.push_back(&entries[i]);
  }
  // The summaries restate their callees' events, so their text is most of the store.
  const std::vector<ComponentRow> rows = util::parallel_map(kept, [](const ComponentEntry* entry) {
    return ComponentRow{entry->key, rules::diagnostics_to_compact_json(entry->diagnostics),
                        entry->summaries.serialize(), manifest_to_json(entry->dependencies)};
  });
  store(rows, nullptr);
}

Result<Unit, CacheError> AnalysisCache::write_transaction(std::span<const ComponentRow> rows,
                                                          const ProjectRow* project) {
  sqlite3* db = connection_.get();
  // Each row set updated or stored takes a tick of its own, as when each was a transaction.
  const auto touch = [&](const char* sql,
                         std::span<const CacheKey> keys) -> Result<Unit, CacheError> {
    auto tick = next_access_tick(db);
    if (!tick.ok()) return make_err(std::move(tick).error());
    auto statement = Statement::prepare(db, sql);
    if (!statement.ok()) return make_err(std::move(statement).error());
    for (const CacheKey& key : keys) {
      auto done = statement.value().bind_key(1, key);
      if (done.ok()) done = statement.value().bind_int(2, tick.value());
      if (done.ok()) done = statement.value().run();
      if (!done.ok()) return done;
      statement.value().reset();
    }
    return Unit{};
  };
  return in_transaction(db, [&]() -> Result<Unit, CacheError> {
    for (const PendingDelete& stale : pending_deletes_) {
      auto deleted = delete_key(
          db, stale.table == Table::Projects ? kDeleteProject : kDeleteComponent, stale.key);
      if (!deleted.ok()) return deleted;
    }
    if (pending_project_touch_) {
      auto touched = touch(kTouchProject, std::span(&*pending_project_touch_, 1));
      if (!touched.ok()) return touched;
    }
    if (!pending_touches_.empty()) {
      auto touched = touch(kTouchComponent, pending_touches_);
      if (!touched.ok()) return touched;
    }
    if (!rows.empty()) {
      auto tick = next_access_tick(db);
      if (!tick.ok()) return make_err(std::move(tick).error());
      auto upsert = Statement::prepare(db, kUpsertComponent);
      if (!upsert.ok()) return make_err(std::move(upsert).error());
      for (const std::size_t i : write_order(rows)) {
        const ComponentRow& row = rows[i];
        auto done = upsert.value().bind_key(1, row.key);
        if (done.ok()) done = upsert.value().bind_text(2, row.diagnostics_json);
        if (done.ok()) done = upsert.value().bind_text(3, row.summaries_json);
        if (done.ok()) done = upsert.value().bind_text(4, row.dependencies_json);
        if (done.ok()) done = upsert.value().bind_int(5, tick.value());
        if (done.ok()) done = upsert.value().run();
        if (!done.ok()) return done;
        upsert.value().reset();
      }
      auto evicted = evict_over(db, kCountComponents, kEvictComponents, kComponentEntryLimit);
      if (!evicted.ok()) return evicted;
    }
    if (project != nullptr) {
      auto tick = next_access_tick(db);
      if (!tick.ok()) return make_err(std::move(tick).error());
      auto upsert = Statement::prepare(db, kUpsertProject);
      if (!upsert.ok()) return make_err(std::move(upsert).error());
      auto done = upsert.value().bind_key(1, project->key);
      if (done.ok()) done = upsert.value().bind_text(2, project->diagnostics_json);
      if (done.ok()) done = upsert.value().bind_text(3, project->dependencies_json);
      if (done.ok()) done = upsert.value().bind_int(4, tick.value());
      if (done.ok()) done = upsert.value().run();
      if (!done.ok()) return done;
      return evict_over(db, kCountProjects, kEvictProjects, kProjectEntryLimit);
    }
    return Unit{};
  });
}

void AnalysisCache::store(std::span<const ComponentRow> rows, const ProjectRow* project) {
  if (!enabled() || (rows.empty() && project == nullptr && !writes_pending())) return;
  // A database found damaged while writing is reset and written once more; one that is damaged
  // again is left reset, empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ready_to_write()) return;
    // An older folder gets its ignore file too.
    if (attempt == 0) ignore_for_version_control(path_.parent_path());
    auto written = write_transaction(rows, project);
    if (written.ok()) {
      drop_pending();
      return;
    }
    handle_error(written.error());
  }
  if (remake_ != Remake::None) ready_to_write();
}

std::optional<std::vector<DependencyStamp>> AnalysisCache::stamp_or_disable(
    const DependencyPathSet& paths, const DependencyPathSet* followed, const FileReads* reads,
    const ListedNames* names) {
  const StampScope fallback{fs::path()};
  auto stamps = stamp_dependencies(paths, scope_ ? *scope_ : fallback, followed, reads, names);
  if (!stamps.ok()) {
    disable(fmt::format(
        "analysis cache entry was not stored because dependencies could not be stamped: {}",
        stamps.error().display()));
    return std::nullopt;
  }
  return std::move(stamps).value();
}

}  // namespace vesk::cache
