/*
 * Runs the analysis cache against real SQLite files in temporary folders and inspects the result
 * through a second connection. A test usually opens the cache on a folder, stores or looks up
 * entries under short handmade keys, and then reads rows, counters or file sizes with raw SQL.
 * Much of what is checked is about timing: opening and looking up leave the database as it is,
 * while touches of hits, deletions and resets wait for the next store. The checks made between a
 * lookup and a store therefore depend on their order. Scopes in braces end one run's connection
 * before the next run begins.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "cache/analysis_cache.hpp"
#include "support.hpp"

namespace vesk::cache {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A second connection to the database, as another program would hold it.
class Db {
 public:
  // sqlite3_open creates a database file that is missing, so the tests build a Db on a cache's
  // file only after a store has made it.
  explicit Db(const fs::path& path) { sqlite3_open(path.c_str(), &db_); }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  // Returns the first column of the first row as text, so numbers are compared as strings such as
  // "16". An SQL NULL comes back as "NULL", no row as an empty string, and a statement that does
  // not compile as "error: " with SQLite's message, which then shows up in the failed comparison.
  std::string one(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      // The text belongs to the statement and dies with sqlite3_finalize, so it is copied into the
      // string before that call.
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
    return out;
  }
  // Accepts several statements separated by semicolons, which one of the damage cases below relies
  // on. ASSERT_EQ needs a function returning void and leaves only this function on failure, so the
  // calling test carries on.
  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// The two bytes become the first four hex digits of the stored key, which is how the SQL below
// finds a row: key(17) starts with 11 and key(1, 1) with 0101. They also decide the order of keys,
// which matters when an eviction has to break a tie.
CacheKey key(std::uint8_t first, std::uint8_t second = 0) {
  CacheKey out{};
  out[0] = first;
  out[1] = second;
  return out;
}

// Findings differ only in their path, so a lookup's path tells which store wrote the entry.
rules::Diagnostic finding(std::string path) {
  rules::Diagnostic d;
  d.rule_id = "MLC101";
  d.path = std::move(path);
  d.message = "m";
  return d;
}

fs::path database(const TempDir& dir) { return dir.path(".vesk-cache/cache-v2.sqlite3"); }

TEST(AnalysisCacheDatabase, CreatedWithSchemaKeptAtVersionOneDroppedOtherwise) {
  TempDir dir;
  {
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.enabled());
    EXPECT_TRUE(cache.warnings().empty());
    // This store takes the first tick of the access clock, so the counter and the row's
    // last_access both read 1 below.
    cache.store_project(key(1), {finding("a.py")}, {});
  }
  {
    Db db(database(dir));
    EXPECT_EQ(db.one("PRAGMA user_version"), "1");
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.one("SELECT access_counter FROM cache_metadata"), "1");
    EXPECT_EQ(db.one("SELECT last_access FROM analysis_entries"), "1");
  }
  {
    auto reopened = AnalysisCache::open(dir.root());
    reopened.store_project(key(2), {}, {});
  }
  {
    Db db(database(dir));
    EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "2") << "rows kept at version 1";
    // Marks the file as belonging to another schema version while its two rows stay intact, so
    // that a miss afterwards can only come from the version.
    db.exec("PRAGMA user_version = 2");
  }
  {
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.warnings().empty());
    EXPECT_FALSE(cache.lookup_project(key(1)).has_value()) << "nothing of another version read";
    Db db(database(dir));
    EXPECT_EQ(db.one("PRAGMA user_version"), "2") << "opening writes nothing";
    // The store, not the opening, drops the tables of the other version. The rows of keys 1 and 2
    // go with them and the clock restarts, which leaves one row and a counter of 1 instead of 3.
    cache.store_project(key(3), {}, {});
    EXPECT_TRUE(cache.warnings().empty());
  }
  Db db(database(dir));
  EXPECT_EQ(db.one("PRAGMA user_version"), "1");
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "1") << "the store's own";
  EXPECT_EQ(db.one("SELECT access_counter FROM cache_metadata"), "1") << "a new clock";
}

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// below instead of throwing.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the cache of `dir` and stores one entry: what makes the database.
void store_one(const TempDir& dir) {
  auto cache = AnalysisCache::open(dir.root());
  cache.store_project(key(1), {}, {});
  // GoogleTest evaluates the streamed message only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(cache.warnings().empty()) << cache.warnings().front();
}

// Opening alone makes nothing; the store makes the folder, the database and a `.gitignore`
// that keeps the folder out of the project's commits (an older folder gets one too); one the
// user put there, or a link, is left as it is.
TEST(AnalysisCacheDatabase, TheStoreMakesTheFolderWhichIgnoresItselfForVersionControl) {
  TempDir dir;
  const fs::path ignore = dir.path(".vesk-cache/.gitignore");
  {
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.enabled());
    EXPECT_FALSE(cache.lookup_project(key(1)).has_value());
    EXPECT_FALSE(cache.holds_components());
  }
  // Checked after the scope has closed the cache, so closing it must not create the folder either.
  EXPECT_FALSE(fs::exists(dir.path(".vesk-cache")));
  store_one(dir);
  EXPECT_EQ(contents(ignore), "*\n");
  fs::remove(ignore);
  store_one(dir);
  EXPECT_EQ(contents(ignore), "*\n") << "added to a folder without one";
  dir.write(".vesk-cache/.gitignore", "cache-v2.sqlite3\n");
  store_one(dir);
  EXPECT_EQ(contents(ignore), "cache-v2.sqlite3\n");
  // The user's file has to go first, since create_symlink fails on an existing path. The link's
  // target does not exist, so a write that followed the link would create it and leave the other
  // folder no longer empty.
  fs::remove(ignore);
  TempDir elsewhere;
  fs::create_symlink(elsewhere.path("ignored"), ignore);
  store_one(dir);
  EXPECT_TRUE(fs::is_empty(elsewhere.root())) << "nothing written through the link";
}

// A current database is only read on opening: nothing is committed, and another run's write
// transaction does not hold it off. A version-1 database that lacks a table or the counter row
// gets them back, keeping its rows.
TEST(AnalysisCacheDatabase, ACurrentDatabaseIsOpenedWithoutWriting) {
  TempDir dir;
  {
    auto cache = AnalysisCache::open(dir.root());
    cache.store_project(key(1), {finding("a.py")}, {});
  }
  {
    Db db(database(dir));
    // SQLite changes this value on a connection only when a different connection has committed.
    // Both readings must therefore come from the same Db, and equal readings mean that the opening
    // in between committed nothing.
    const std::string before = db.one("PRAGMA data_version");
    { auto reopened = AnalysisCache::open(dir.root()); }
    EXPECT_EQ(db.one("PRAGMA data_version"), before) << "another connection committed";
    // BEGIN IMMEDIATE takes the write lock at once. An opening that tried to write would have to
    // wait for it or fail, while readers are still let in.
    db.exec("BEGIN IMMEDIATE");
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.enabled());
    EXPECT_TRUE(cache.warnings().empty());
    db.exec("ROLLBACK");
  }
  // Both rounds work on the same folder. The analysis row from the start must survive each repair,
  // and the component count is 1 both times: the second round drops the table with the first
  // round's row, and the store then adds its own.
  for (const char* damage : {"DELETE FROM cache_metadata", "DROP TABLE component_entries"}) {
    {
      Db db(database(dir));
      db.exec(damage);
    }
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.warnings().empty()) << damage;
    ComponentEntry entry;
    entry.key = key(2);
    cache.store_component({entry});
    Db db(database(dir));
    EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "1") << damage;
    EXPECT_EQ(db.one("SELECT count(*) FROM component_entries"), "1") << damage;
    EXPECT_EQ(db.one("SELECT count(*) FROM cache_metadata"), "1") << damage;
  }
}

TEST(AnalysisCacheDatabase, DamagedForeignOrLinkedFilesAndFolders) {
  {
    TempDir dir;
    // The bytes do not begin with SQLite's file header, which gives the reason "file is not a
    // database".
    const std::string damaged(5000, '\x5a');
    dir.write(".vesk-cache/cache-v2.sqlite3", damaged);
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.enabled());
    EXPECT_EQ(cache.warnings(), std::vector<std::string>{
                                    "analysis cache was corrupt and is being rebuilt: file is not a database"});
    EXPECT_EQ(contents(database(dir)), damaged) << "reset by the store, not before";
    cache.store_project(key(1), {}, {});
    EXPECT_TRUE(cache.lookup_project(key(1)).has_value());
    // The warning dates from the opening; the store that carries out the reset adds no second one.
    EXPECT_EQ(cache.warnings().size(), 1u);
  }
  {
    TempDir dir;
    // A plain file stands where the folder should be. The state is checked only after the store,
    // and the warning only up to the path and colon, because the rest is the system's own error
    // text. Searching with rfind from position 0 matches only at the start of the string.
    dir.write(".vesk-cache", "a file");
    auto cache = AnalysisCache::open(dir.root());
    cache.store_project(key(1), {}, {});
    EXPECT_FALSE(cache.enabled());
    ASSERT_EQ(cache.warnings().size(), 1u);
    EXPECT_EQ(cache.warnings()[0].rfind("analysis cache is disabled: io error on " +
                                            dir.path(".vesk-cache").string() + ": ",
                                        0),
              0u)
        << cache.warnings()[0];
  }
  {
    TempDir dir;
    TempDir elsewhere;
    // Unlike damaged content, a link in place of the folder turns the cache off on opening, with
    // no store needed. The message ends with the system's text for ELOOP.
    fs::create_directory_symlink(elsewhere.root(), dir.path(".vesk-cache"));
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_FALSE(cache.enabled());
    EXPECT_EQ(cache.warnings(),
              std::vector<std::string>{"analysis cache is disabled: io error on " +
                                       dir.path(".vesk-cache").string() +
                                       ": Too many levels of symbolic links"});
    EXPECT_TRUE(fs::is_empty(elsewhere.root())) << "nothing written through the link";
  }
  {
    TempDir dir;
    TempDir elsewhere;
    // The link's target is a sound database, so the refusal can come only from the link and not
    // from what lies behind it.
    store_one(elsewhere);
    fs::create_directory(dir.path(".vesk-cache"));
    fs::create_symlink(database(elsewhere), database(dir));
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_FALSE(cache.enabled());
    EXPECT_EQ(cache.warnings(),
              std::vector<std::string>{"analysis cache is disabled: io error on " +
                                       database(dir).string() +
                                       ": Too many levels of symbolic links"});
  }
}

// A database overwritten while its log still holds the frames of the last store (of the
// database's 64 KiB pages, where the reset makes smaller ones): the first store resets it and
// writes, and the next run reads what it wrote, whatever the garbage.
TEST(AnalysisCacheDatabase, ADamagedDatabaseWithFramesInItsLogIsRebuiltAtOnce) {
  // The garbage is tried shorter than one 64 KiB page and longer than three of them (3 * 65536 =
  // 196608), so that it covers part of the first page or several whole ones.
  for (const std::size_t size : {std::size_t{4096}, std::size_t{200000}}) {
    TempDir dir;
    const fs::path log = database(dir).string() + "-wal";
    {
      // A store this large is copied back into the database file; the next one stays in the
      // log.
      std::vector<rules::Diagnostic> large(1200, finding("a.py"));
      // 1200 messages of 1000 bytes make about 1.2 million bytes, more than the megabyte (1048576)
      // that the log may reach before it is copied back.
      for (std::size_t i = 0; i < large.size(); ++i) large[i].message.assign(1000, 'x');
      auto cache = AnalysisCache::open(dir.root());
      cache.store_project(key(1), large, {});
      ASSERT_EQ(fs::file_size(log), 0u);
      cache.store_project(key(2), {finding("a.py")}, {});
      // Guards the precondition: without frames left in the log, the rest would test only the
      // plain damaged file.
      ASSERT_GT(fs::file_size(log), 0u);
    }
    // Overwrites the database file alone; the log next to it is not touched.
    dir.write(".vesk-cache/cache-v2.sqlite3", std::string(size, 'x'));
    {
      auto cache = AnalysisCache::open(dir.root());
      cache.store_project(key(3), {finding("b.py")}, {});
      EXPECT_TRUE(cache.enabled()) << size;
      // The loop below would pass on an empty list, so at least one warning is demanded first.
      // Their number is left open.
      ASSERT_FALSE(cache.warnings().empty()) << size;
      for (const std::string& warning : cache.warnings()) {
        EXPECT_TRUE(warning.starts_with("analysis cache was corrupt and is being rebuilt: "))
            << size << ": " << warning;
      }
    }
    auto cache = AnalysisCache::open(dir.root());
    // A fresh opening has to read the entry from the files, which shows that the rebuilt database
    // does not clash with frames of the old log.
    EXPECT_TRUE(cache.lookup_project(key(3)).has_value()) << size;
    EXPECT_FALSE(cache.lookup_project(key(1)).has_value()) << size << ": the old entries are gone";
    EXPECT_TRUE(cache.warnings().empty()) << size << ": " << cache.warnings().front();
    Db db(database(dir));
    EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok") << size;
  }
}

TEST(AnalysisCacheDatabase, ALockHeldLongerThanTheRetryWindowDisablesTheCache) {
  TempDir dir;
  store_one(dir);
  Db holder(database(dir));
  // In the write-ahead log mode only an exclusive locking mode keeps readers out.
  holder.exec("PRAGMA locking_mode = EXCLUSIVE");
  // The transaction stays open across the whole opening, so no retry can succeed.
  holder.exec("BEGIN EXCLUSIVE");
  const auto start = std::chrono::steady_clock::now();
  auto cache = AnalysisCache::open(dir.root());
  // The opening must have kept trying for at least 1.9 seconds before it gave up. The steady clock
  // is not moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_FALSE(cache.enabled());
  EXPECT_EQ(cache.warnings(), std::vector<std::string>{"analysis cache is disabled: database is locked"});
  holder.exec("ROLLBACK");
}

// A run that opens the database alone replays the whole log first, so the log is copied back
// and emptied once it grows long; while another connection reads, it is left as it is, and the
// writer neither waits nor warns.
TEST(AnalysisCacheDatabase, TheLogIsEmptiedOnceItGrowsLong) {
  TempDir dir;
  const fs::path log = database(dir).string() + "-wal";
  // The index at the end makes each message different; together they exceed a megabyte, as a store
  // must to empty the log by itself.
  auto large = [] {
    std::vector<rules::Diagnostic> out;
    for (int i = 0; i < 1200; ++i) {
      out.push_back(finding("a.py"));
      out.back().message = std::string(1000, 'x') + std::to_string(i);
    }
    return out;
  };
  {
    auto cache = AnalysisCache::open(dir.root());
    cache.store_project(key(1), large(), {});
    EXPECT_EQ(fs::file_size(log), 0u) << "a store of many pages empties the log";
  }
  for (int run = 0; run < 100; ++run) {
    auto cache = AnalysisCache::open(dir.root());
    // The hit is what gives the next line something to write: its touch is pending, and the empty
    // store commits it. Without it the store would take no tick and the log would not grow from
    // run to run.
    ASSERT_TRUE(cache.lookup_project(key(1)).has_value());
    cache.store({}, nullptr);
    ASSERT_TRUE(cache.warnings().empty());
    // A megabyte and the last commit's own pages (with their frame headers).
    ASSERT_LT(fs::file_size(log), (1u << 20) + 3u * (65536 + 24)) << "after run " << run;
  }
  Db reader(database(dir));
  reader.exec("BEGIN");
  // A plain BEGIN takes no snapshot yet; this first SELECT does. From here until the COMMIT the
  // reader holds on to its view of the log, so the log cannot be emptied.
  EXPECT_EQ(reader.one("SELECT count(*) FROM analysis_entries"), "1");
  auto cache = AnalysisCache::open(dir.root());
  cache.store_project(key(2), large(), {});
  EXPECT_TRUE(cache.warnings().empty());
  EXPECT_TRUE(cache.enabled());
  EXPECT_GT(fs::file_size(log), 0u) << "emptied under a reader";
  reader.exec("COMMIT");
  // With the old snapshot given up, the reader sees the row that was stored while it was reading.
  EXPECT_EQ(reader.one("SELECT count(*) FROM analysis_entries"), "2");
  // The entry is tiny, so it is the length the log already has, not the size of this store, that
  // makes the cache empty it.
  cache.store_project(key(3), {}, {});
  EXPECT_EQ(fs::file_size(log), 0u) << "the next commit empties it";
}

TEST(AnalysisCacheEntries, ClockTicksAndEviction) {
  TempDir dir;
  auto cache = AnalysisCache::open(dir.root());
  // Sixteen stores take ticks 1 to 16 and fill the table to its limit, with key 1 the least
  // recent.
  for (std::uint8_t i = 1; i <= 16; ++i) cache.store_project(key(i), {finding("a.py")}, {});
  Db db(database(dir));
  EXPECT_FALSE(cache.lookup_project(key(99)).has_value());
  cache.store({}, nullptr);
  EXPECT_EQ(db.one("SELECT access_counter FROM cache_metadata"), "16") << "a miss takes no tick";
  ASSERT_TRUE(cache.lookup_project(key(1)).has_value());
  EXPECT_EQ(db.one("SELECT last_access FROM analysis_entries WHERE hex(cache_key) LIKE '01%'"), "1")
      << "a hit's touch waits for the store";
  // The pending touch is written first, at tick 17, and the new entry at tick 18. If the eviction
  // came before the touch, key 1 would go instead of key 2.
  cache.store_project(key(17), {}, {});
  EXPECT_EQ(db.one("SELECT last_access FROM analysis_entries WHERE hex(cache_key) LIKE '01%'"),
            "17");
  // The pattern is hexadecimal: 11 is key(17).
  EXPECT_EQ(db.one("SELECT last_access FROM analysis_entries WHERE hex(cache_key) LIKE '11%'"),
            "18");
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "16");
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries WHERE hex(cache_key) LIKE '02%'"), "0")
      << "the least recent goes";
  cache.store_project(key(17), {finding("b.py")}, {});
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "16") << "a key is replaced";
  EXPECT_EQ(cache.lookup_project(key(17))->at(0).path, "b.py");
  // Replacing key 17 took tick 19, and the touch of the lookup just above takes tick 20.
  cache.store({}, nullptr);
  EXPECT_EQ(db.one("SELECT access_counter FROM cache_metadata"), "20");

  // The table of whole-project entries is full, but those rows do not count as components, nor
  // does storing an empty list make any.
  EXPECT_FALSE(cache.holds_components());
  cache.store_component({});
  EXPECT_FALSE(cache.holds_components());
  const std::string counter = db.one("SELECT access_counter FROM cache_metadata");
  std::vector<ComponentEntry> entries;
  for (int i = 0; i < 300; ++i) {
    // The key is the third member; the findings come first and the dependency stamps last. The
    // index is split over the two key bytes, so key order equals index order: 299 becomes 01 2B.
    entries.push_back({{}, {}, key(static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)), {}});
  }
  cache.store_component(entries);
  EXPECT_TRUE(cache.holds_components());
  // The whole batch shares one tick, so all 300 rows are equally old and the eviction down to 256
  // has to go by key. The 44 least keys, 0 to 43, are dropped.
  EXPECT_EQ(std::stoi(db.one("SELECT access_counter FROM cache_metadata")), std::stoi(counter) + 1);
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries"), "256");
  EXPECT_EQ(db.one("SELECT count(DISTINCT last_access) FROM component_entries"), "1");
  EXPECT_EQ(db.one("SELECT hex(min(cache_key)) FROM component_entries").substr(0, 4), "002C")
      << "the greatest keys stay: 44 to 299";
  // The new row has a later tick than the 256 equally old ones, so the least key among those,
  // 002C, makes room and 002D becomes the minimum.
  cache.store_component({{{}, {}, key(9, 9), {}}});
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries"), "256");
  EXPECT_EQ(db.one("SELECT hex(min(cache_key)) FROM component_entries").substr(0, 4), "002D")
      << "one new entry evicts the least recent of the full table";

  ASSERT_TRUE(cache.lookup_component(key(1, 0)).has_value());
  ASSERT_TRUE(cache.lookup_component(key(1, 1)).has_value());
  const std::string before = db.one("SELECT access_counter FROM cache_metadata");
  EXPECT_EQ(db.one("SELECT access_counter FROM cache_metadata"), before) << "lookups take none";
  // The warning appears at once, while the row stays until the next store.
  cache.discard_component(key(1, 1), "why");
  EXPECT_EQ(cache.warnings().back(), "analysis cache entry was corrupt and is being rebuilt: why");
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries WHERE hex(cache_key) LIKE '0101%'"), "1")
      << "deleted by the store";
  cache.store({}, nullptr);
  // The touch of one entry and the deletion of the other share a single tick.
  EXPECT_EQ(std::stoi(db.one("SELECT access_counter FROM cache_metadata")), std::stoi(before) + 1);
  EXPECT_EQ(db.one("SELECT last_access FROM component_entries WHERE hex(cache_key) LIKE '0100%'"),
            db.one("SELECT access_counter FROM cache_metadata"));
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries WHERE hex(cache_key) LIKE '0101%'"),
            "0");
  cache.store({}, nullptr);
  EXPECT_EQ(std::stoi(db.one("SELECT access_counter FROM cache_metadata")), std::stoi(before) + 1)
      << "nothing pending, no tick";
}

TEST(AnalysisCacheEntries, ChangedStampsDamagedRowsAndUnreadableColumns) {
  TempDir dir;
  dir.write("logo.svg", "1");
  auto cache = AnalysisCache::open(dir.root());
  // The stamps describe the file as it is now and are stored with both entries. A lookup checks
  // them against the disk again, which is why the rewrite below turns both hits into misses.
  auto stamps = stamp_dependencies({dir.path("logo.svg")}, *cache.scope());
  cache.store_project(key(1), {}, {stamps.value()});
  cache.store_component({{{finding("a.py")}, {}, key(2), {stamps.value()}}});
  EXPECT_TRUE(cache.lookup_project(key(1)).has_value());
  // The new content has the same length as the old, so a comparison of sizes alone would not
  // notice the change.
  dir.write("logo.svg", "2");
  EXPECT_FALSE(cache.lookup_project(key(1)).has_value());
  EXPECT_FALSE(cache.lookup_component(key(2)).has_value());
  EXPECT_TRUE(cache.warnings().empty()) << "a changed stamp is a silent miss";
  Db db(database(dir));
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "1") << "deleted by the store";
  cache.store({}, nullptr);
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "0");
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries"), "0");

  cache.store_project(key(3), {}, {});
  cache.store_project(key(4), {}, {});
  // Damages one of two rows behind the open cache's back. Key 4 stays sound, so that its miss
  // below shows that the whole database is given up and not just the bad row.
  db.exec("UPDATE analysis_entries SET diagnostics_json = 'not json' WHERE hex(cache_key) LIKE '03%'");
  EXPECT_FALSE(cache.lookup_project(key(3)).has_value());
  ASSERT_EQ(cache.warnings().size(), 1u);
  EXPECT_EQ(cache.warnings()[0].rfind("analysis cache was corrupt and is being rebuilt: invalid cached JSON: ", 0), 0u)
      << cache.warnings()[0];
  EXPECT_TRUE(cache.enabled()) << "to be rebuilt, still on";
  EXPECT_FALSE(cache.lookup_project(key(4)).has_value()) << "nothing more is read";
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "2") << "reset by the store";
  // The reset and the new entry belong to the same store, so only key 5 is left, and the cache
  // reads again without a second warning.
  cache.store_project(key(5), {}, {});
  EXPECT_EQ(db.one("SELECT count(*) FROM analysis_entries"), "1") << "the whole database is reset";
  EXPECT_TRUE(cache.lookup_project(key(5)).has_value());
  EXPECT_EQ(cache.warnings().size(), 1u);
}

// Values that no run writes, which every later run would meet again: a text column holding
// another type (only a BLOB gets past the declared type and NOT NULL) or a counter the next
// tick cannot raise. The database counts as damaged: a warning, a miss, and the store resets it
// and writes its entries, which the next run finds.
TEST(AnalysisCacheEntries, ValuesNoRunWritesAreDamageThatHeals) {
  // Each case pairs the damaging SQL with the reason expected in the warning. The index in a
  // reason is the column's position in the lookup's result. In the rebuilt table the key literal
  // is 02 and 62 zeros, 64 hex digits or 32 bytes, so that the lookup of key(2) finds the row.
  // 9223372036854775807 is the greatest signed 64-bit integer, which one more tick would overflow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE analysis_entries SET diagnostics_json = CAST(diagnostics_json AS BLOB)",
       "Invalid column type Blob at index: 0, name: diagnostics_json"},
      {"UPDATE analysis_entries SET dependencies_json = CAST(dependencies_json AS BLOB)",
       "Invalid column type Blob at index: 1, name: dependencies_json"},
      {"UPDATE component_entries SET summaries_json = x'00'",
       "Invalid column type Blob at index: 1, name: summaries_json"},
      // NULL gets in only with a table of another declaration.
      {"DROP TABLE component_entries; CREATE TABLE component_entries (cache_key BLOB PRIMARY KEY, "
       "diagnostics_json TEXT, summaries_json TEXT, dependencies_json TEXT, last_access INTEGER) "
       "WITHOUT ROWID; INSERT INTO component_entries VALUES (x'02" + std::string(62, '0') +
           "', NULL, '{}', '{}', 1)",
       "Invalid column type Null at index: 0, name: diagnostics_json"},
      {"UPDATE cache_metadata SET access_counter = 9223372036854775807",
       "invalid access counter: 9223372036854775807"},
      {"UPDATE cache_metadata SET access_counter = 1.5", "invalid access counter: not an integer"},
  };
  for (const auto& [damage, reason] : cases) {
    SCOPED_TRACE(damage);
    TempDir dir;
    {
      auto cache = AnalysisCache::open(dir.root());
      ComponentEntry entry;
      entry.key = key(2);
      cache.store_component({entry});
      cache.store_project(key(1), {finding("a.py")}, {});
      // The temporary Db closes its connection at the end of this statement, while the cache is
      // still open.
      Db(database(dir)).exec(damage);
    }
    {
      auto cache = AnalysisCache::open(dir.root());
      // A damaged component entry leaves the whole project's, looked up first, a hit.
      EXPECT_EQ(cache.lookup_project(key(1)).has_value(), damage.find("component") != damage.npos);
      // A miss in each case: either this lookup meets the damage, or the project lookup before it
      // did and nothing more is read. In both orders a single warning results.
      EXPECT_FALSE(cache.lookup_component(key(2)).has_value());
      EXPECT_EQ(
          cache.warnings(),
          std::vector<std::string>{"analysis cache was corrupt and is being rebuilt: " + reason});
      cache.store_project(key(1), {finding("a.py")}, {});
      EXPECT_EQ(cache.warnings().size(), 1u);
    }
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.lookup_project(key(1)).has_value());
    EXPECT_FALSE(cache.holds_components()) << "reset, then the store's own entry only";
    cache.store({}, nullptr);
    EXPECT_TRUE(cache.warnings().empty());
    // The reset restarted the clock: the store after it took tick 1, and the touch of the hit
    // above, written by the empty store, took tick 2.
    EXPECT_EQ(Db(database(dir)).one("SELECT access_counter FROM cache_metadata"), "2");
  }
}

// Another run that met a damaged file empties it in place before it creates the tables again;
// a run in between finds no tables and must carry on with the database, not switch it off.
TEST(AnalysisCacheEntries, ADatabaseEmptiedByAnotherRunIsOpenedAgainSilently) {
  TempDir dir;
  auto cache = AnalysisCache::open(dir.root());
  cache.store_project(key(1), {}, {});
  {
    // A raw handle is used because sqlite3_db_config needs one and Db keeps its own private.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database(dir).c_str(), &other), SQLITE_OK);
    // With this flag set, VACUUM empties the database instead of compacting it, and the flag must
    // be cleared afterwards. The file itself stays, so the cache's open connection still points at
    // it.
    sqlite3_db_config(other, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(other, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_db_config(other, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    sqlite3_close(other);
  }
  EXPECT_FALSE(cache.lookup_project(key(1)).has_value());
  EXPECT_TRUE(cache.enabled());
  EXPECT_TRUE(cache.warnings().empty()) << cache.warnings().front();
  // The store has to create the tables again on the connection that is already open.
  cache.store_project(key(2), {}, {});
  EXPECT_TRUE(cache.lookup_project(key(2)).has_value());
  EXPECT_TRUE(cache.warnings().empty());
}

TEST(AnalysisCacheEntries, ADisabledCacheDoesNothing) {
  // A cache that was not opened on a folder has no database: lookups miss and stores are dropped
  // without a warning.
  AnalysisCache cache;
  EXPECT_FALSE(cache.lookup_project(key(1)).has_value());
  EXPECT_TRUE(cache.holds_components()) << "nothing known: the lookups decide";
  cache.store_project(key(1), {}, {});
  cache.disable("first");
  cache.disable("second");
  // Each call to disable adds its message, in order, even when the cache is already off. The extra
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(cache.warnings(), (std::vector<std::string>{"first", "second"}));
}

TEST(AnalysisCacheEntries, AStoreWritesOnlyTheEntriesItsEvictionKeeps) {
  std::vector<CacheKey> keys;
  for (int i = 0; i < 256; ++i) keys.push_back(key(1, static_cast<std::uint8_t>(i)));
  // The result holds one flag per key given, at the same index. 256 is the row limit that the
  // component table showed above.
  EXPECT_EQ(AnalysisCache::kept_in_store(keys), std::vector<bool>(256, true)) << "within the limit";
  keys.push_back(key(1, 7));
  EXPECT_EQ(AnalysisCache::kept_in_store(keys), std::vector<bool>(257, true))
      << "a repeated key counts once";
  // This key sorts before all the others although it is added late. With the next one there are
  // 258 different keys, two over the limit, so the two least go: this one at index 257 and key(1,
  // 0) at index 0.
  keys.push_back(key(0, 200));
  keys.push_back(key(2));
  const std::vector<bool> kept = AnalysisCache::kept_in_store(keys);
  EXPECT_FALSE(kept[0]) << "the least key of 258 goes";
  EXPECT_FALSE(kept[257]);
  EXPECT_TRUE(kept[1]);
  EXPECT_TRUE(kept[256]) << "both copies of a kept key stay";
  EXPECT_TRUE(kept[258]);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), false), 2);
}

TEST(AnalysisCacheEntries, RowsOfAnyLengthInOneStoreReadBackAsWritten) {
  TempDir dir;
  auto cache = AnalysisCache::open(dir.root());
  std::vector<ComponentRow> rows;
  for (int i = 0; i < 40; ++i) {
    // Lengths from a few bytes to past several 64 KiB pages, in no order.
    const std::size_t length = static_cast<std::size_t>((i * 7919) % 40) * 9000;
    // 7919 leaves 39 when divided by 40, so the 40 rows get 40 different lengths, from no padding
    // at row 0 to 351000 spaces at row 1. Spaces after the closing brace leave the text valid
    // JSON.
    rows.push_back({key(static_cast<std::uint8_t>(i)), "[]",
                    "{\"summaries\":{}}" + std::string(length, ' '), "{\"dependencies\":[]}"});
  }
  // Repeats key 3, whose first row carries 333000 spaces of padding, with a bare one. The lengths
  // show which of the two was kept.
  rows.push_back({key(3), "[]", "{\"summaries\":{}}", "{\"dependencies\":[]}"});
  cache.store(rows, nullptr);
  ASSERT_TRUE(cache.warnings().empty());
  Db db(database(dir));
  // 41 rows went in, and the repeated key leaves 40.
  EXPECT_EQ(db.one("SELECT count(*) FROM component_entries"), "40");
  EXPECT_EQ(db.one("SELECT count(DISTINCT last_access) FROM component_entries"), "1");
  for (int i = 0; i < 40; ++i) {
    const auto& expected = i == 3 ? rows.back() : rows[static_cast<std::size_t>(i)];
    const char digits[] = "0123456789ABCDEF";
    // Builds the first key byte as hex prints it, so 26 gives 1A; the 00 in the pattern is the
    // second key byte.
    const std::string hex{digits[i / 16], digits[i % 16]};
    EXPECT_EQ(db.one("SELECT length(summaries_json) FROM component_entries WHERE hex(cache_key) "
                     "LIKE '" + hex + "00%'"),
              std::to_string(expected.summaries_json.size()))
        << "row " << i << "; a key given twice keeps its last row";
  }
}

}  // namespace
}  // namespace vesk::cache
