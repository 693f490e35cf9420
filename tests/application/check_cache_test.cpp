// The check run's cache steps driven one by one, in process: out of order, from another thread,
// after a loading that dropped the bytes the keys read, and with an asset changed between the
// analysis and the store; whole runs with a file written at a moment between two of their looks.

#include "application/check_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/load_project.hpp"
#include "application/commands.hpp"
#include "application/entry.hpp"
#include "frontend/index/build.hpp"
#include "support/e2e.hpp"

namespace vesk::application {
namespace {

using vesk::testing::TempProject;

analysis::LoadedProject located(const TempProject& project) {
  auto found = analysis::locate_project({project.root()}, {});
  if (!found.ok()) ADD_FAILURE() << "the project could not be located";
  return std::move(found).value();
}

// The steps of a run up to its analysis, as check runs them; the analysis itself is left out
// (no summaries), so every component is stored without findings.
struct Steps {
  analysis::LoadedProject project;
  CheckCache cache;
  CheckCache::Hit hit;
  CheckCache::Reuse reuse;

  explicit Steps(const TempProject& root) : project(located(root)), cache(project, true) {}

  void look_up(bool keep_pre_read = true) {
    hit = cache.lookup_unread();
    if (hit) return;
    analysis::read_ahead(project);
    hit = cache.lookup_read();
    if (hit) return;
    analysis::load_sources(project, keep_pre_read && cache.in_use());
    auto [names, index] = frontend::index::build_index_and_names(
        project.sources, project.config.source_roots, project.profile.name_index());
    hit = cache.finish_lookup();
    if (hit) return;
    reuse = cache.reuse_components(index, names);
    cache.analysed({});
  }
};

constexpr const char* kScene =
    "from manim import *\n"
    "class S(Scene):\n"
    "    def construct(self):\n"
    "        self.add(SVGMobject(file_name=\"logo.svg\"))\n";

TEST(CheckCacheSteps, AStepOutOfOrderOrOffTheRunsThreadIsAnInternalFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempProject root({{"s.py", kScene}});
  const std::vector<std::pair<std::string, std::function<void(CheckCache&)>>> cases = {
      {"stored before the analysis",
       [](CheckCache& cache) {
         std::vector<rules::Diagnostic> diagnostics;
         cache.store(diagnostics);
       }},
      {"looked up twice",
       [](CheckCache& cache) {
         (void)cache.lookup_unread();
         (void)cache.lookup_unread();
       }},
      {"closed twice",
       [](CheckCache& cache) {
         (void)cache.close();
         (void)cache.close();
       }},
      {"from another thread",
       [](CheckCache& cache) { std::thread([&] { (void)cache.lookup_unread(); }).join(); }},
  };
  for (const auto& [what, steps] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EXIT(
        {
          auto project = located(root);
          CheckCache cache(project, true);
          steps(cache);
          std::exit(0);
        },
        ::testing::ExitedWithCode(101), "check cache");
  }
}

// The component keys read the pre-read bytes again after the loading: a loading that released
// them is caught before any key is made from them. (Without a database the whole-project key is
// made beside the loading, which would read the released bytes: the run here has a database.)
TEST(CheckCacheSteps, ALoadingThatReleasedThePreReadBytesIsAnInternalFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempProject root({{"s.py", kScene}, {"logo.svg", "<svg/>"}});
  // Opening only reads: a first run stores, so that the database exists, and an edit makes the
  // second run miss, so that it gets to the loading.
  {
    Steps run(root);
    run.look_up();
    std::vector<rules::Diagnostic> diagnostics;
    run.cache.complete(diagnostics);
    run.cache.store(diagnostics);
    ASSERT_TRUE(run.cache.close().empty());
  }
  ASSERT_TRUE(std::filesystem::exists(cache::AnalysisCache::database_path(root.root())));
  root.write("s.py", std::string(kScene) + "# edited\n");
  EXPECT_EXIT(
      {
        Steps run(root);
        run.look_up(/*keep_pre_read=*/false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "pre-read");
}

// A component whose asset changed after the analysis switches the cache off: neither it nor
// the whole project is stored, with one warning, and the next run finds nothing stored.
TEST(CheckCacheSteps, AnAssetChangedDuringTheAnalysisStoresNothing) {
  TempProject root({{"s.py", kScene}, {"logo.svg", "<svg/>"}});
  {
    Steps run(root);
    run.look_up();
    ASSERT_FALSE(run.hit);
    ASSERT_TRUE(run.cache.in_use());
    root.write("logo.svg", "<svg><text>x</text></svg>");
    std::vector<rules::Diagnostic> diagnostics;
    run.cache.complete(diagnostics);
    run.cache.store(diagnostics);
    EXPECT_EQ(run.cache.close(),
              std::vector<std::string>{
                  "incremental cache entry was not stored because an asset dependency changed "
                  "during analysis"});
  }
  {
    Steps run(root);
    run.look_up();
    EXPECT_FALSE(run.hit);
    EXPECT_EQ(run.reuse.files_to_analyze.size(), 1u);
    std::vector<rules::Diagnostic> diagnostics;
    run.cache.complete(diagnostics);
    run.cache.store(diagnostics);
    EXPECT_EQ(run.cache.close(), std::vector<std::string>{});
  }
  Steps run(root);
  run.look_up();
  ASSERT_TRUE(run.hit);
  EXPECT_TRUE(run.hit->empty());
  EXPECT_EQ(run.cache.close(), std::vector<std::string>{});
}

// The number of whole-project entries, read as another program would.
std::string stored_projects(const TempProject& project) {
  sqlite3* db = nullptr;
  const auto path = cache::AnalysisCache::database_path(project.root());
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string out = "error";
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM analysis_entries", -1, &statement, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

// The report is out before anything is stored: a store that fills the disk would leave no
// room for a report written to the same disk. The process entry writes it, then the store runs.
TEST(CheckCacheSteps, TheReportIsWrittenBeforeTheStore) {
  const TempProject root({{"s.py", kScene}, {"logo.svg", "<svg/>"}});
  const TempProject elsewhere;
  CheckArgs args;
  args.paths = {root.root()};
  args.format = reporting::OutputFormat::Json;
  auto outcome = check_command(args);
  ASSERT_TRUE(outcome.ok());
  EXPECT_NE(outcome.value().stdout_text, "");
  EXPECT_FALSE(std::filesystem::exists(root.path(".vesk-cache")))
      << "made before the report was written";
  const auto report = elsewhere.path("report");
  const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(elsewhere.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  const std::string text = outcome.value().stdout_text;
  EXPECT_EQ(write_command_result(outcome, out, err), 0);
  ::close(out);
  ::close(err);
  EXPECT_EQ(stored_projects(root), "1");
  EXPECT_EQ(std::filesystem::file_size(report), text.size());
  EXPECT_EQ(std::filesystem::file_size(elsewhere.path("err")), 0u);
}

// A whole check run in process, the store after the report as the process entry runs it.
struct Checked {
  std::string report;
  int exit_code = 0;
  std::string warnings;
};
Checked check_in_process(const TempProject& project, bool no_cache = false) {
  CheckArgs args;
  args.paths = {project.root()};
  args.format = reporting::OutputFormat::Concise;
  args.no_cache = no_cache;
  auto outcome = check_command(args);
  if (!outcome.ok()) {
    ADD_FAILURE() << outcome.error().display();
    return {};
  }
  Checked out{outcome.value().stdout_text, outcome.value().exit_code,
              outcome.value().stderr_text.value_or("")};
  if (outcome.value().after_stdout) out.warnings += outcome.value().after_stdout().value_or("");
  return out;
}

// A file that matches a literal in another case changes the answer: the asset is found, in the
// wrong case. Written in the root or in the assets folder at a moment between two looks of a
// cached run, the run stores nothing and the next one reports what a run without the cache
// does: between the stamps before the analysis and the checks' look-ups (the checks find it,
// those stamps do not), and between those look-ups and the stamps after them (the checks miss
// it, those stamps do not).
TEST(CheckCacheMoments, ANameALiteralMatchesInAnotherCaseLeavesNoStaleEntry) {
  struct Moment {
    CacheMoment moment;
    const char* name;
    bool seen;  // by the racing run's checks
  };
  const Moment moments[] = {
      {CacheMoment::StampedBeforeChecks, "after the stamps before the analysis", true},
      {CacheMoment::BeforeStampsAgain, "before the stamps after the analysis", false},
  };
  struct Unhook {
    ~Unhook() { set_cache_moment_hook({}); }
  } unhook;
  for (const Moment& m : moments) {
    for (const std::string name : {"LOGO.svg", "imgs/Logo.SVG"}) {
      SCOPED_TRACE(name + ", " + m.name);
      const TempProject project({{"s.py",
                                  "from manim import *\n"
                                  "class S(Scene):\n"
                                  "    def construct(self):\n"
                                  "        self.add(ImageMobject(\"pic.png\"))\n"
                                  "        self.add(SVGMobject(\"logo.svg\"))\n"},
                                 {"manim.cfg", "[CLI]\nassets_dir = imgs\n"},
                                 {"imgs/pic.png", "\x89PNG\r\n"}});
      const Checked missing = check_in_process(project, true);
      int met = 0;
      set_cache_moment_hook([&](CacheMoment at) {
        if (at == m.moment && met++ == 0) project.write(name, "<svg/>");
      });
      const Checked racing = check_in_process(project);
      set_cache_moment_hook({});
      ASSERT_EQ(met, 1) << "the moment was reached once";
      const Checked uncached = check_in_process(project, true);
      ASSERT_NE(uncached.report, missing.report) << "the file changes the answer";
      EXPECT_EQ(racing.report, m.seen ? uncached.report : missing.report);
      EXPECT_NE(racing.warnings.find("not stored because an asset dependency changed during "
                                     "analysis"),
                std::string::npos)
          << racing.warnings;
      const Checked at_rest = check_in_process(project);
      EXPECT_EQ(at_rest.report, uncached.report);
      EXPECT_EQ(at_rest.exit_code, uncached.exit_code);
      EXPECT_EQ(at_rest.warnings, "");
    }
  }
}

}  // namespace
}  // namespace vesk::application
