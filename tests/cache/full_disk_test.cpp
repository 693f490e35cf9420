// A store that fills the disk: the cache is switched off with a warning, the space the failed
// store took is given back, and the database keeps what it held before.
//
// A full disk cannot be made without privileges, so the files go through a shim over SQLite's
// default file system that holds them all on one disk of a fixed size: a write that would grow
// the files past it fails as the system's would.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>

#include "cache/analysis_cache.hpp"
#include "diagnostics/diagnostic_json.hpp"
#include "support.hpp"

namespace vesk::cache {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Disk {
 public:
  // Registers the shim as the default file system; the one before it is restored when the disk
  // goes.
  Disk() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.zName = "vesk-test-disk";
    vfs_.pNext = nullptr;
    vfs_.pAppData = this;
    vfs_.xOpen = open;
    vfs_.xDelete = remove;
    methods_ = {};
    methods_.iVersion = 3;
    methods_.xClose = [](sqlite3_file* f) {
      File& file = self(f);
      const int code = file.real->pMethods->xClose(file.real);
      // A temporary file (a statement journal) is gone once closed.
      if (file.delete_on_close) file.disk->sizes_.erase(file.name);
      file.name.~basic_string();
      return code;
    };
    methods_.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return real(f)->pMethods->xRead(real(f), data, amount, offset);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
      File& file = self(f);
      sqlite3_int64& size = file.disk->sizes_[file.name];
      const sqlite3_int64 end = offset + amount;
      if (end > size && file.disk->used() + (end - size) > file.disk->capacity_) return SQLITE_FULL;
      const int code = file.real->pMethods->xWrite(file.real, data, amount, offset);
      if (code == SQLITE_OK && end > size) size = end;
      return code;
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      File& file = self(f);
      const int code = file.real->pMethods->xTruncate(file.real, size);
      if (code == SQLITE_OK) file.disk->sizes_[file.name] = size;
      return code;
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      return real(f)->pMethods->xSync(real(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real(f)->pMethods->xFileSize(real(f), size);
    };
    methods_.xLock = [](sqlite3_file* f, int lock) {
      return real(f)->pMethods->xLock(real(f), lock);
    };
    methods_.xUnlock = [](sqlite3_file* f, int lock) {
      return real(f)->pMethods->xUnlock(real(f), lock);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      // A size hint would grow the file around the count.
      if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
      if (op == kFreeBytesFileControl) {
        const Disk& disk = *self(f).disk;
        *static_cast<sqlite3_int64*>(arg) = disk.capacity_ - disk.used();
        return SQLITE_OK;
      }
      return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
      return real(f)->pMethods->xShmUnmap(real(f), remove);
    };
    // No memory-mapped reads: every read goes through xRead.
    methods_.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
      *out = nullptr;
      return SQLITE_OK;
    };
    methods_.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~Disk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // The bytes the files hold together.
  sqlite3_int64 used() const {
    sqlite3_int64 total = 0;
    for (const auto& [name, size] : sizes_) total += size;
    return total;
  }
  // Fills the disk up to `free` bytes beyond what the files hold now.
  void leave_free(sqlite3_int64 free) { capacity_ = used() + free; }

 private:
  struct File {
    sqlite3_file base;
    Disk* disk;
    bool delete_on_close;
    std::string name;
    sqlite3_file* real;
  };

  static File& self(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return self(f).real; }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags,
                  int* out_flags) {
    auto* disk = static_cast<Disk*>(vfs->pAppData);
    File& file = self(f);
    std::memset(static_cast<void*>(&file), 0, sizeof file);  // raw storage SQLite handed over
    file.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    const int code = disk->base_->xOpen(disk->base_, name, file.real, flags, out_flags);
    if (code != SQLITE_OK || file.real->pMethods == nullptr) return code;
    file.disk = disk;
    file.delete_on_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    // Temporary files have no name: each is told apart by where it lives.
    new (&file.name)
        std::string(name != nullptr ? name : "temporary " + std::to_string(std::uintptr_t(f)));
    sqlite3_int64 size = 0;
    file.real->pMethods->xFileSize(file.real, &size);
    disk->sizes_[file.name] = size;
    file.base.pMethods = &disk->methods_;
    return code;
  }
  static int remove(sqlite3_vfs* vfs, const char* name, int sync_directory) {
    auto* disk = static_cast<Disk*>(vfs->pAppData);
    const int code = disk->base_->xDelete(disk->base_, name, sync_directory);
    if (code == SQLITE_OK) disk->sizes_.erase(name);
    return code;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::map<std::string, sqlite3_int64> sizes_;
  sqlite3_int64 capacity_ = sqlite3_int64{1} << 40;
};

CacheKey key(std::uint8_t first) {
  CacheKey out{};
  out[0] = first;
  return out;
}

std::vector<rules::Diagnostic> findings(int count, std::size_t message_bytes) {
  std::vector<rules::Diagnostic> out;
  for (int i = 0; i < count; ++i) {
    rules::Diagnostic d;
    d.rule_id = "MLC101";
    d.path = "a.py";
    d.message = std::string(message_bytes, 'x') + std::to_string(i);
    out.push_back(std::move(d));
  }
  return out;
}

std::string one(const fs::path& database, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(database.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::string out = "error";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

// Whatever room is left: the store's own frames go, and the log's committed frames are not
// copied into a database that has no room to grow for them (a copy cut short keeps what it
// wrote).
TEST(AnalysisCacheFullDisk, AFailedStoreGivesItsSpaceBack) {
  for (const sqlite3_int64 free : {sqlite3_int64{0}, sqlite3_int64{100'000}, sqlite3_int64{1} << 20}) {
    TempDir dir;
    const fs::path database = AnalysisCache::database_path(dir.root());
    Disk disk;
    sqlite3_int64 before = 0;
    // A database an earlier run made: a run that fails keeps it.
    AnalysisCache::open(dir.root()).store_project(key(1), findings(3, 10), {});
    {
      auto cache = AnalysisCache::open(dir.root());
      ASSERT_TRUE(cache.enabled());
      before = disk.used();
      // Two megabytes fit in none of these.
      disk.leave_free(free);
      cache.store_project(key(2), findings(2000, 1000), {});
      EXPECT_FALSE(cache.enabled());
      EXPECT_EQ(cache.warnings(),
                std::vector<std::string>{"analysis cache is disabled: database or disk is full"});
      EXPECT_LE(disk.used(), before) << free << ": the log holds only what was committed";
    }
    EXPECT_LE(disk.used(), before) << free;
    disk.leave_free(sqlite3_int64{1} << 30);
    EXPECT_EQ(one(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one(database, "SELECT count(*) FROM analysis_entries"), "1");
    auto cache = AnalysisCache::open(dir.root());
    EXPECT_TRUE(cache.lookup_project(key(1)).has_value());
    EXPECT_TRUE(cache.warnings().empty());
  }
}

std::vector<ComponentEntry> components(int count, std::size_t message_bytes) {
  std::vector<ComponentEntry> out;
  for (int i = 0; i < count; ++i) {
    ComponentEntry entry;
    entry.key = key(static_cast<std::uint8_t>(100 + i));
    entry.diagnostics = findings(10, message_bytes);
    out.push_back(std::move(entry));
  }
  return out;
}

// A first run on a nearly full disk: wherever the space runs out (creating the database or
// storing into it), the run leaves nothing of the cache behind, the log included; with room
// enough everything is stored.
TEST(AnalysisCacheFullDisk, ANewDatabaseThatCannotBeFilledIsGivenBack) {
  const std::string full = "analysis cache is disabled: database or disk is full";
  sqlite3_int64 creation = 0;
  {
    TempDir dir;
    Disk disk;
    ASSERT_TRUE(open_database(AnalysisCache::database_path(dir.root())).ok());
    creation = disk.used();
  }
  enum Outcome { FailedCreating, FailedStoring, Stored };
  std::set<Outcome> reached;
  const ProjectRow project = AnalysisCache::project_row(key(1), findings(100, 3000), {});
  for (sqlite3_int64 free = 0; free <= 2'400'000; free += 60'000) {
    TempDir dir;
    const fs::path folder = dir.path(".vesk-cache");
    Disk disk;
    disk.leave_free(free);
    {
      auto cache = AnalysisCache::open(dir.root());
      EXPECT_FALSE(fs::exists(folder)) << "opening makes nothing";
      std::vector<ComponentRow> rows;
      for (const auto& entry : components(4, 3000)) {
        rows.push_back({entry.key, rules::diagnostics_to_compact_json(entry.diagnostics),
                        entry.summaries.serialize(), "{\"dependencies\":[]}"});
      }
      cache.store(rows, &project);
      if (cache.enabled()) {
        EXPECT_TRUE(cache.warnings().empty()) << free;
        reached.insert(Stored);
        continue;
      }
      reached.insert(free < creation ? FailedCreating : FailedStoring);
      EXPECT_EQ(cache.warnings(), std::vector<std::string>{full}) << free;
    }
    EXPECT_EQ(disk.used(), 0) << free << " bytes free";
    EXPECT_FALSE(fs::exists(folder)) << free;
  }
  EXPECT_EQ(reached, (std::set<Outcome>{FailedCreating, FailedStoring, Stored}));
}

// What the database holds, row by row, and its clock.
std::string held(const fs::path& database) {
  std::string out = one(database, "SELECT access_counter FROM cache_metadata");
  for (const char* table : {"analysis_entries", "component_entries"}) {
    out +=
        "|" + one(database, (std::string("SELECT group_concat(row, ',') FROM (SELECT hex(cache_key)"
                                         " || ':' || last_access || ':' || "
                                         "length(diagnostics_json) AS row FROM ") +
                             table + " ORDER BY cache_key)")
                                .c_str());
  }
  return out;
}

// A run after an edit writes once, after its report: the rows its lookups found stale or
// discarded deleted, the entries reused touched, the components analysed and the whole project
// stored. On a disk that cannot take all of it, it writes none of it: the database holds what it
// held, the log is no longer than it was, and the disk has its room back.
TEST(AnalysisCacheFullDisk, AStoreThatMeetsAFullDiskWritesNothing) {
  const std::string full = "analysis cache is disabled: database or disk is full";
  std::set<bool> stored;
  for (sqlite3_int64 free = 0; free <= 1'500'000; free += 50'000) {
    TempDir dir;
    const fs::path database = AnalysisCache::database_path(dir.root());
    const fs::path log = database.string() + "-wal";
    Disk disk;
    {
      auto cache = AnalysisCache::open(dir.root());
      cache.store_component(components(3, 2000));
      cache.store_project(key(1), findings(20, 100), {});
    }
    // Open first: another connection closing last would copy the log back and delete it.
    auto cache = AnalysisCache::open(dir.root());
    const std::string before = held(database);
    const auto log_before = fs::file_size(log);
    ASSERT_TRUE(cache.lookup_component(key(100)).has_value());
    ASSERT_TRUE(cache.lookup_component(key(101)).has_value());
    cache.discard_component(key(101), "why");
    const sqlite3_int64 used = disk.used();
    disk.leave_free(free);
    std::vector<ComponentRow> rows;
    for (const auto& entry : components(3, 20'000)) {
      rows.push_back({key(static_cast<std::uint8_t>(entry.key[0] + 10)),
                      rules::diagnostics_to_compact_json(entry.diagnostics), "{\"summaries\":{}}",
                      "{\"dependencies\":[]}"});
    }
    const ProjectRow project = AnalysisCache::project_row(key(2), findings(200, 1000), {});
    cache.store(rows, &project);
    stored.insert(cache.enabled());
    if (cache.enabled()) {
      EXPECT_EQ(cache.warnings().size(), 1u) << free;
      EXPECT_EQ(one(database, "SELECT count(*) FROM component_entries"), "5") << free;
      continue;
    }
    EXPECT_EQ(cache.warnings().back(), full) << free;
    EXPECT_LE(disk.used(), used) << free;
    EXPECT_LE(fs::file_size(log), log_before) << free;
    disk.leave_free(sqlite3_int64{1} << 30);
    EXPECT_EQ(held(database), before) << free;
    EXPECT_EQ(one(database, "PRAGMA integrity_check"), "ok") << free;
  }
  EXPECT_EQ(stored, (std::set<bool>{false, true}));
}

// The database is given back only while nothing else uses it: another connection may be
// reading what the run stored.
TEST(AnalysisCacheFullDisk, ANewDatabaseInUseElsewhereIsKept) {
  TempDir dir;
  Disk disk;
  auto cache = AnalysisCache::open(dir.root());
  cache.store_project(key(1), findings(3, 10), {});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(AnalysisCache::database_path(dir.root()).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM analysis_entries", nullptr, nullptr, nullptr),
            SQLITE_OK);
  disk.leave_free(0);
  cache.store_project(key(2), findings(2000, 1000), {});
  EXPECT_FALSE(cache.enabled());
  EXPECT_TRUE(fs::exists(AnalysisCache::database_path(dir.root())));
  sqlite3_close(other);
  EXPECT_EQ(one(AnalysisCache::database_path(dir.root()),
                "SELECT count(*) FROM analysis_entries"),
            "1");
}

}  // namespace
}  // namespace vesk::cache
