// The analysis cache as users meet it: reports that a stored result gives are the uncached
// reports byte for byte, what makes a run miss, the options that keep the cache out, several
// processes at one database, and the warnings of a cache that cannot be used.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus.hpp"
#include "support/deep_folders.hpp"
#include "support/e2e.hpp"
#include "tools/gallery.hpp"

namespace fs = std::filesystem;
using vesk::testing::corpus_root;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

namespace {

const std::vector<std::string> kFormats = {"rich", "concise", "full", "json", "sarif", "github"};


// A copy of a project without any cache a run over the original may have left there. The
// cache folder is never entered: another run may be writing in it while the copy is made.
void copy_into(const fs::path& from, const fs::path& to) {
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == ".vesk-cache") {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path target = to / it->path().lexically_relative(from);
    if (it->is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

fs::path database(const TempProject& project) {
  return project.path(".vesk-cache/cache-v2.sqlite3");
}

// One value of a query against the project's database, read as another program would.
std::string query(const TempProject& project, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database(project).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string out = "error";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    out = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

// Runs one statement on the project's database, as another program would.
void modify(const TempProject& project, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database(project).c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

RunResult check(const TempProject& project, std::vector<std::string> options = {}) {
  std::vector<std::string> args{"check"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(".");
  return run_vesk(args, {.cwd = project.root()});
}

// Standard error without the hint line of classes that may be scenes the analysis did not see.
std::string without_hint(const std::string& err) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    if (err.compare(at, 12, "vesk: hint: ") != 0) out += err.substr(at, end - at);
    at = end;
  }
  return out;
}

// Standard error too: a cached run warns of nothing, and gives the hint an uncached one gives,
// unless it is a whole-project hit, which builds no index to read a hint from.
enum class Answered { Analysed, WholeProjectHit };
void expect_same_run(const RunResult& cached, const RunResult& uncached, const std::string& what,
                     Answered answered = Answered::Analysed) {
  EXPECT_EQ(cached.out, uncached.out) << what;
  EXPECT_EQ(cached.exit_code, uncached.exit_code) << what;
  EXPECT_EQ(cached.err,
            answered == Answered::WholeProjectHit ? without_hint(uncached.err) : uncached.err)
      << what;
}

// Cold, warm, and after one edit: every cached report equals the uncached one of the same
// files, in every format.
void expect_cached_reports_match(const TempProject& project, const std::string& name) {
  std::map<std::string, RunResult> uncached;
  for (const auto& format : kFormats) {
    uncached[format] = check(project, {"--no-cache", "--format", format});
  }
  ASSERT_FALSE(fs::exists(project.path(".vesk-cache"))) << name;
  expect_same_run(check(project, {"--format", "json"}), uncached["json"], name + " cold");
  for (const auto& format : kFormats) {
    expect_same_run(check(project, {"--format", format}), uncached[format],
                    name + " warm " + format, Answered::WholeProjectHit);
  }
  // One edited file: its component is analysed again, the others come from the cache; the run
  // after it is a whole-project hit again.
  std::vector<fs::path> python;
  for (const auto& entry : fs::recursive_directory_iterator(project.root())) {
    if (entry.path().extension() == ".py") python.push_back(entry.path());
  }
  ASSERT_FALSE(python.empty());
  std::sort(python.begin(), python.end());
  std::ofstream(python.back(), std::ios::app) << "\n# edited\n";
  for (const auto& format : {std::string("json"), std::string("concise")}) {
    const auto fresh = check(project, {"--no-cache", "--format", format});
    expect_same_run(check(project, {"--format", format}), fresh, name + " edited " + format,
                    format == "json" ? Answered::Analysed : Answered::WholeProjectHit);
  }
}

TEST(CheckCache, CachedReportsAreTheUncachedReportsInEveryFormat) {
  {
    TempProject project;
    copy_into(fs::path(VESK_SOURCE_DIR) / "examples", project.root());
    expect_cached_reports_match(project, "examples");
  }
  {
    TempProject project;
    copy_into(fs::path(VESK_SOURCE_DIR) / "tests" / "rules" / "fixtures", project.root());
    expect_cached_reports_match(project, "rule fixtures");
  }
}

TEST(CheckCache, CachedReportsOfTheCorpusAreTheUncachedReports) {
  const auto corpus = corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  {
    TempProject project({}, /*with_pyproject=*/false);
    auto gallery = vesk::tools::extract_gallery(*corpus / "manim-ce" / "manim");
    ASSERT_TRUE(gallery.ok()) << gallery.error();
    ASSERT_TRUE(vesk::tools::write_gallery(gallery.value(), project.root()).ok());
    expect_cached_reports_match(project, "gallery");
  }
  {
    TempProject project;
    copy_into(*corpus / "manim-ce" / "example_scenes", project.root());
    expect_cached_reports_match(project, "example scenes");
  }
  if (fs::is_directory(*corpus / "manim-for-economics")) {
    TempProject project;
    copy_into(*corpus / "manim-for-economics", project.root());
    expect_cached_reports_match(project, "manim-for-economics");
  }
}

constexpr std::string_view kSceneA =
    "from manim import *\n"
    "class A(Scene):\n"
    "    def construct(self):\n"
    "        self.play()\n";
constexpr std::string_view kSceneB =
    "from manim import *\n"
    "class B(Scene):\n"
    "    def construct(self):\n"
    "        self.wait(-1)\n";

// Each step: what changes, then whether the whole project and how many components were new.
TEST(CheckCache, WhatMakesARunMiss) {
  TempProject project({{"a.py", kSceneA}, {"b.py", kSceneB}});
  auto rows = [&] {
    return query(project, "SELECT count(*) FROM analysis_entries") + "/" +
           query(project, "SELECT count(*) FROM component_entries");
  };
  auto step = [&](const std::string& what, std::vector<std::string> options,
                  const std::string& expected_rows) {
    auto with_cache = options;
    options.insert(options.begin(), "--no-cache");
    expect_same_run(check(project, with_cache), check(project, options), what);
    EXPECT_EQ(rows(), expected_rows) << what;
  };
  step("cold: the project and two components", {}, "1/2");
  const std::string clock = query(project, "SELECT access_counter FROM cache_metadata");
  step("unchanged: a whole-project hit", {}, "1/2");
  EXPECT_EQ(std::stoi(query(project, "SELECT access_counter FROM cache_metadata")),
            std::stoi(clock) + 1);
  sqlite3* db = nullptr;
  sqlite3_open(database(project).c_str(), &db);
  sqlite3_exec(db, "DELETE FROM analysis_entries", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  step("every component reused, nothing analysed", {}, "1/2");
  project.write("b.py", std::string(kSceneB) + "        self.play()\n");
  step("b edited: a reused, b analysed", {}, "2/3");
  step("another render profile changes every key", {"--fps", "30"}, "3/5");
  step("another confidence floor too", {"--min-confidence", "low"}, "4/7");
  project.write("pyproject.toml", "[tool.vesk]\nfail-level = \"info\"\n");
  step("configuration", {}, "5/9");
  project.write("c.py", "x = 1\n");
  step("a new file renames every component", {}, "6/12");
  fs::remove(project.path("c.py"));
  project.write("pyproject.toml", "");
  project.write("b.py", kSceneB);
  step("back to the first state: a hit", {}, "6/12");
}

// A default run leaves the findings below its confidence floor unbuilt: a later run with a
// lower floor on the same cache is analysed anew, not answered from the default run's entries.
TEST(CheckCache, ALowerFloorIsNotAnsweredFromADefaultRun) {
  TempProject project({{"a.py",
                        "from manim import *\n"
                        "class Long(Scene):\n"
                        "    def construct(self):\n"
                        "        square = Square()\n"
                        "        self.add(square)\n"
                        "        square.add_updater(lambda m: m.set_x(0))\n"
                        "        self.play(Create(Circle()), run_time=2)\n"
                        "        self.play(Create(Triangle()), run_time=2)\n"
                        "        self.play(Create(Star()), run_time=2)\n"}});
  const std::vector<std::string> concise = {"--format", "concise"};
  std::vector<std::string> low = concise;
  low.insert(low.end(), {"--min-confidence", "low"});
  const RunResult by_default = check(project, concise);
  EXPECT_EQ(by_default.out.find("MLP219"), std::string::npos) << by_default.out;
  std::vector<std::string> uncached_low = low;
  uncached_low.push_back("--no-cache");
  const RunResult uncached = check(project, uncached_low);
  EXPECT_NE(uncached.out.find("MLP219"), std::string::npos) << uncached.out;
  expect_same_run(check(project, low), uncached, "low after default");
  expect_same_run(check(project, concise), by_default, "default after low");
}

// Entries record the asset files that literal paths name and the directories searched for
// them: adding, changing, renaming and removing one changes the cached report as it changes the
// uncached one, and an entry is still stored and used.
TEST(CheckCache, AssetFilesNamedByLiteralsInvalidateEntries) {
  const std::string scene =
      "from manim import *\n"
      "class S(Scene):\n"
      "    def construct(self):\n"
      "        self.add(SVGMobject(file_name=\"logo.svg\"))\n"
      "        self.add(ImageMobject(\"photo\"))\n";
  TempProject project({{"s.py", scene},
                       {"pyproject.toml", "[[tool.vesk.profile]]\nname = \"default\"\n"
                                          "assets-dir = \"media\"\n"}});
  auto step = [&](const std::string& what) {
    const std::vector<std::string> options{"--format", "concise"};
    auto uncached_options = options;
    uncached_options.push_back("--no-cache");
    const auto uncached = check(project, uncached_options);
    expect_same_run(check(project, options), uncached, what + " (stored)");
    expect_same_run(check(project, options), uncached, what + " (reused)");
    EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries WHERE dependencies_json "
                             "LIKE '%logo.svg%'"),
              "1")
        << what;
    return uncached.out;
  };
  const std::string missing = step("no asset file");
  EXPECT_NE(missing.find("MLR104"), std::string::npos) << missing;
  project.write("logo.svg", "<svg/>");
  project.write("media/photo.png", "\x89PNG\r\n");
  EXPECT_EQ(step("both added"), "");
  project.write("logo.svg", "<svg><text>x</text></svg>");
  EXPECT_NE(step("the SVG's content changed").find("MLR118"), std::string::npos);
  fs::rename(project.path("logo.svg"), project.path("Logo.svg"));
  EXPECT_NE(step("renamed to another case").find("Logo.svg"), std::string::npos);
  fs::remove(project.path("Logo.svg"));
  fs::remove_all(project.path("media"));
  EXPECT_EQ(step("both removed"), missing);
}

// One scene that adds `pic.png`, which the asset rules look for.
constexpr const char* kPictureScene =
    "from manim import *\n"
    "class S(Scene):\n"
    "    def construct(self):\n"
    "        self.add(ImageMobject(\"pic.png\"))\n";

// The asset search reads the root's `manim.cfg` and every `.cfg` file below the root for an
// `assets_dir`: an edit to any of them, whatever it held before, changes the cached report as
// it changes the uncached one. Every edit leaves the root's listing as it was (a file written
// there is a change the root's stamp already sees).
TEST(CheckCache, ConfigurationFilesTheAssetSearchReadsInvalidateEntries) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::pair<std::string, std::string>> after;
    int exit_after;  // of the uncached run after the edit
  };
  const std::vector<Case> cases = {
      {"the root's manim.cfg gains assets_dir",
       {},
       {{"manim.cfg", "[CLI]\nframe_rate = 60\nassets_dir = imgs\n"}},
       0},
      {"a manim.cfg written in an existing folder",
       {},
       {{"sub/manim.cfg", "[CLI]\nassets_dir = imgs\n"}},
       0},
      {"a manim.cfg written in a new folder below an existing one",
       {},
       {{"sub/deeper/manim.cfg", "[CLI]\nassets_dir = imgs\n"}},
       0},
      {"an unknown value becomes a folder without the asset",
       {{"sub/render.cfg", "[CLI]\nassets_dir = {media_dir}/x\n"}},
       {{"sub/render.cfg", "[CLI]\nassets_dir = empty\n"}},
       1},
      {"a known value becomes another folder",
       {{"sub/render.cfg", "[CLI]\nassets_dir = imgs\n"}},
       {{"sub/render.cfg", "[CLI]\nassets_dir = empty\n"}},
       1},
      {"a file that held no setting gains one",
       {{"sub/setup.cfg", "[metadata]\nname = x\n"}},
       {{"sub/setup.cfg", "[metadata]\nname = x\n[CLI]\nassets_dir = imgs\n"}},
       0},
  };
  for (const Case& c : cases) {
    TempProject project({{"s.py", kPictureScene},
                         {"imgs/pic.png", "\x89PNG\r\n"},
                         {"empty/other.png", "\x89PNG\r\n"},
                         {"sub/notes.txt", ""},
                         {"manim.cfg", "[CLI]\nframe_rate = 60\n"}});
    for (const auto& [path, text] : c.before) project.write(path, text);
    const auto step = [&](const std::string& what) {
      const auto uncached = check(project, {"--no-cache", "--format", "concise"});
      expect_same_run(check(project, {"--format", "concise"}), uncached, c.name + ": " + what);
      expect_same_run(check(project, {"--format", "concise"}), uncached,
                      c.name + ": " + what + " (reused)");
      return uncached;
    };
    step("before");
    for (const auto& [path, text] : c.after) project.write(path, text);
    const auto after = step("after");
    EXPECT_EQ(after.exit_code, c.exit_after) << c.name << "\n" << after.out;
  }
}

// A `.cfg` file below the root that is a link to a file outside it is read where the link
// leads: an edit there changes the cached report as it changes the uncached one, an error
// going away and one coming. The runs' outputs stay in this process.
TEST(CheckCache, AConfigurationFileLinkedFromOutsideTheRootInvalidatesEntries) {
  struct Case {
    std::string name;
    bool absolute;       // the link names its target by an absolute path
    std::string before;  // the target's text; none: a folder
    std::optional<std::string> after;  // none: removed
    int exit_before, exit_after;       // of the uncached runs
  };
  const std::string imgs = "[CLI]\nassets_dir = imgs\n";
  const std::vector<Case> cases = {
      {"the target gains assets_dir", false, "[CLI]\nframe_rate = 30\n", imgs, 1, 0},
      {"the target names a folder without the asset", true, imgs,
       "[CLI]\nassets_dir = nowhere\n", 0, 1},
      {"a linked folder becomes a file with the setting", false, "", imgs, 1, 0},
      {"the target is removed", true, imgs, std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    TempProject outer({}, false);
    outer.write("project/pyproject.toml", "");
    outer.write("project/s.py", kPictureScene);
    outer.write("project/imgs/pic.png", "\x89PNG\r\n");
    outer.write("project/sub/notes.txt", "");
    const fs::path root = outer.path("project");
    const fs::path target = outer.path("outside/manim.cfg");
    if (c.before.empty()) {
      fs::create_directories(target);
    } else {
      outer.write("outside/manim.cfg", c.before);
    }
    fs::create_symlink(c.absolute ? target : fs::path("../../outside/manim.cfg"),
                       root / "sub/manim.cfg");
    const auto step = [&](const std::string& what, int exit_code) {
      const auto uncached =
          run_vesk({"check", "--no-cache", "--format", "concise", "."}, {.cwd = root});
      EXPECT_EQ(uncached.exit_code, exit_code) << c.name << ": " << what << "\n" << uncached.out;
      for (const char* attempt : {" (stored)", " (reused)"}) {
        expect_same_run(run_vesk({"check", "--format", "concise", "."}, {.cwd = root}),
                        uncached, c.name + ": " + what + attempt);
      }
    };
    step("before", c.exit_before);
    fs::remove_all(target);
    if (c.after) outer.write("outside/manim.cfg", *c.after);
    step("after", c.exit_after);
  }
}

// A configuration file this user may not read, or the folder holding one that it may not list,
// holds no setting until that changes; made readable, its bytes the same, the cached run
// reports as the uncached one does: the error of the missing asset goes. Root reads everything,
// so a root test runs the checks as nobody, owner of the files.
TEST(CheckCache, AConfigurationFileMadeReadableInvalidatesEntries) {
  struct Case {
    std::string name;
    std::string setting;  // the file that sets the assets folder
    std::string locked;   // made unreadable (mode 0) before the first run, and readable after
    mode_t readable;
  };
  const std::vector<Case> cases = {
      {"a .cfg file", "project/sub/manim.cfg", "project/sub/manim.cfg", 0644},
      {"a .cfg file linked from outside the root", "outside/x.cfg", "outside/x.cfg", 0644},
      {"the folder of a .cfg file", "project/media/manim.cfg", "project/media", 0755},
  };
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root without setpriv";
  }
  for (const Case& c : cases) {
    TempProject outer({}, false);
    outer.write("project/pyproject.toml", "");
    outer.write("project/s.py", kPictureScene);
    outer.write("project/imgs/pic.png", "\x89PNG\r\n");
    outer.write(c.setting, "[CLI]\nassets_dir = imgs\n");
    if (c.setting.starts_with("outside/")) {
      outer.write("project/sub/notes.txt", "");
      fs::create_symlink(outer.path(c.setting), outer.path("project/sub/manim.cfg"));
    }
    if (as_nobody) {
      ASSERT_EQ(::chmod(outer.root().c_str(), 0755), 0);
      ASSERT_EQ(::chown(outer.root().c_str(), 65534, 65534), 0);
      for (const auto& entry : fs::recursive_directory_iterator(outer.root())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      }
    }
    const fs::path root = outer.path("project");
    const auto run = [&](std::vector<std::string> options) {
      options.insert(options.begin(), "check");
      options.insert(options.end(), {"--format", "concise", "."});
      if (!as_nobody) return run_vesk(options, {.cwd = root});
      options.insert(options.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", VESK_BINARY});
      return run_program("/usr/bin/setpriv", options, {.cwd = root});
    };
    ASSERT_EQ(::chmod(outer.path(c.locked).c_str(), 0), 0);
    const auto locked = run({"--no-cache"});
    EXPECT_EQ(locked.exit_code, 1) << c.name << "\n" << locked.out << locked.err;
    expect_same_run(run({}), locked, c.name + ": locked (stored)");
    ASSERT_EQ(::chmod(outer.path(c.locked).c_str(), c.readable), 0);
    const auto readable = run({"--no-cache"});
    EXPECT_EQ(readable.exit_code, 0) << c.name << "\n" << readable.out << readable.err;
    expect_same_run(run({}), readable, c.name + ": readable");
    expect_same_run(run({}), readable, c.name + ": readable (reused)");
  }
}

// Configuration files swapped between a regular file and a named pipe (by rename, as an editor
// saves) while runs go on, cached and not: every run ends, whatever it met where. A run checks
// what a path is a few microseconds before it opens it, so the files flip as fast as they can
// (in memory where the machine has a file system there) and several runs go on at once.
TEST(CheckCache, RunsEndWhileConfigurationFilesTurnIntoPipes) {
  const char* const previous = std::getenv("TMPDIR");
  const std::optional<std::string> saved = previous ? std::optional(previous) : std::nullopt;
  if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  TempProject project({{"s.py", kPictureScene},
                       {"imgs/pic.png", "\x89PNG\r\n"},
                       {"sub/x.cfg", "[CLI]\nassets_dir = imgs\n"},
                       {"manim.cfg", "[CLI]\nframe_rate = 30\n"}});
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (const std::string name : {"sub/x.cfg", "manim.cfg"}) {
    threads.emplace_back([&, name] {
      const fs::path path = project.path(name);
      const fs::path pipe = project.path(name + ".pipe");
      for (int i = 0; !stop; ++i) {
        if (i % 2 == 0) {
          ::mkfifo(pipe.c_str(), 0644);
          ::rename(pipe.c_str(), path.c_str());
        } else {
          project.write(name + ".text", "[CLI]\nassets_dir = imgs\n");
          ::rename(project.path(name + ".text").c_str(), path.c_str());
        }
      }
    });
  }
  std::atomic<int> runs{0};
  std::atomic<int> waited{0};
  std::vector<std::thread> runners;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (const bool cached : {true, false, true, false}) {
    runners.emplace_back([&, cached] {
      while (waited == 0 && std::chrono::steady_clock::now() < until) {
        std::vector<std::string> args = {"5",      VESK_BINARY, "check",   "--select",
                                         "MLR104", "--format",  "concise", "."};
        if (!cached) args.insert(args.begin() + 3, "--no-cache");
        const auto r = run_program("/usr/bin/timeout", args, {.cwd = project.root()});
        ++runs;
        if (r.exit_code == 124) {
          ++waited;
          ADD_FAILURE() << "a run" << (cached ? "" : " without the cache") << " waited on a pipe";
        } else {
          EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2)
              << r.exit_code << "\n"
              << r.err;
        }
      }
    });
  }
  for (auto& runner : runners) runner.join();
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_GT(runs, 4);
}

// Out of descriptors, the search for configuration files cannot tell what a folder or file
// sets: the asset paths that rest on it are not judged, and the run says so on standard error
// or fails; it never passes silently where a run without the limit fails. A cached run under
// the limit stores nothing that rests on such a read.
TEST(CheckCache, ARunOutOfDescriptorsSaysWhatItLeftUnchecked) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own checks need descriptors the limit takes";
#endif
  TempProject project({{"s.py", kPictureScene},
                       {"empty/other.png", "\x89PNG\r\n"},
                       {"sub/x.cfg", "[CLI]\nassets_dir = empty\n"}});
  for (int i = 0; i < 6; ++i) {
    project.write("f" + std::to_string(i) + "/render.cfg", "[CLI]\nframe_rate = 30\n");
  }
  const auto free = check(project, {"--no-cache", "--format", "concise"});
  ASSERT_EQ(free.exit_code, 1) << free.out << free.err;
  ASSERT_NE(free.out.find("MLR104"), std::string::npos) << free.out;
  int limited = 0;
  for (rlim_t limit = 4; limit <= 12; ++limit) {
    for (const bool cached : {false, true}) {
      std::vector<std::string> args{"check", "--format", "concise", "."};
      if (!cached) args.insert(args.begin() + 1, "--no-cache");
      const auto r = run_vesk(args, {.cwd = project.root(), .open_file_limit = limit});
      const std::string what =
          "limit " + std::to_string(limit) + (cached ? "" : " without the cache") + "\n" + r.err;
      if (r.exit_code == 127) continue;  // not even started
      if (r.out == free.out && r.exit_code == free.exit_code) continue;
      ++limited;
      if (r.exit_code == 2) continue;
      EXPECT_NE(r.err.find("vesk: warning: "), std::string::npos) << what << r.out;
      if (r.out.find("MLR104") == std::string::npos && r.exit_code == 0) {
        EXPECT_NE(r.err.find("vesk: warning: asset paths were left unchecked because the search "
                             "for Manim configuration files could not read: "),
                  std::string::npos)
            << what;
      }
    }
    expect_same_run(check(project, {"--format", "concise"}), free,
                    "unlimited after the limit " + std::to_string(limit));
  }
  if (limited == 0) GTEST_SKIP() << "no limit tried changes what a run reports";
}

// Folders deeper than a path can name, side by side at the bottom: the second one is looked up
// after the first, by its whole path, which the system refuses. Such a folder is not missing,
// its state is not known: a `.cfg` file written there or removed changes the cached report as
// it changes the uncached one.
TEST(CheckCache, AConfigurationFileDeeperThanAPathCanNameInvalidatesEntries) {
  TempProject project({{"s.py", kPictureScene}, {"imgs/pic.png", "\x89PNG\r\n"}});
  const std::string name(200, 'n');
  constexpr int kDepth = 25;
  static_assert(kDepth * 201 > PATH_MAX);
  vesk::testing::DeepFolders folders(project.root(), name, kDepth);
  ASSERT_GE(folders.deepest(), 0);
  ASSERT_EQ(::mkdirat(folders.deepest(), "p", 0755), 0);
  ASSERT_EQ(::mkdirat(folders.deepest(), "q", 0755), 0);
  const int q = ::openat(folders.deepest(), "q", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(q, 0);
  const auto step = [&](const std::string& what, int exit_code) {
    const auto uncached = check(project, {"--no-cache", "--format", "concise"});
    EXPECT_EQ(uncached.exit_code, exit_code) << what << "\n" << uncached.out << uncached.err;
    for (const char* attempt : {" (stored)", " (reused)"}) {
      const auto cached = check(project, {"--format", "concise"});
      EXPECT_EQ(cached.out, uncached.out) << what << attempt;
      EXPECT_EQ(cached.exit_code, uncached.exit_code) << what << attempt;
    }
  };
  step("without a setting", 1);
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  const int file = ::openat(q, "x.cfg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(file);
  step("a setting written beside another folder", 0);
  ::unlinkat(q, "x.cfg", 0);
  step("the setting removed", 1);
  ::close(q);
  ::unlinkat(folders.deepest(), "q", AT_REMOVEDIR);
  ::unlinkat(folders.deepest(), "p", AT_REMOVEDIR);
}

// A configuration file saved in place (emptied, then the same bytes written, as editors save)
// while cached runs read it: a run may read it empty and report the asset as missing, but what
// it stores must say which bytes it read, so that the next run, the file at rest, gives the
// uncached report. Each round starts without a database, so that its racing run analyses and
// stores; the window is a few microseconds of each run, so several projects race at once.
TEST(CheckCache, AConfigurationFileSavedInPlaceDuringARunLeavesNoStaleEntry) {
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  const std::vector<std::string> options = {"--format", "concise"};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  std::atomic<int> rounds{0};
  std::vector<std::thread> racers;
  for (int k = 0; k < 4; ++k) {
    racers.emplace_back([&] {
      TempProject project(
          {{"s.py", kPictureScene}, {"imgs/pic.png", "\x89PNG\r\n"}, {"sub/x.cfg", text}});
      std::vector<std::string> uncached_options = options;
      uncached_options.push_back("--no-cache");
      const auto uncached = check(project, uncached_options);
      EXPECT_EQ(uncached.exit_code, 0) << uncached.out << uncached.err;
      const fs::path path = project.path("sub/x.cfg");
      for (int round = 1; std::chrono::steady_clock::now() < until || round <= 2; ++round) {
        ++rounds;
        fs::remove_all(project.path(".vesk-cache"));
        std::atomic<bool> stop{false};
        std::thread saver([&] {
          while (!stop) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) continue;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          }
        });
        const auto racing = check(project, options);
        stop = true;
        saver.join();
        EXPECT_TRUE(racing.exit_code == 0 || racing.exit_code == 1) << racing.err;
        expect_same_run(check(project, options), uncached,
                        "at rest after round " + std::to_string(round));
      }
    });
  }
  for (auto& racer : racers) racer.join();
  EXPECT_GE(rounds, 8);
}

namespace {

// Rounds of a cached run racing `write`, on `projects` projects at once for `seconds` (two rounds
// each at least; the window is a few microseconds of each run): each round starts without a
// database, so that the racing run analyses and stores, then `write` leaves the files at rest
// and a cached run must give the uncached report of them. `reset` puts each round's files as
// they start; `write` writes until `stop` and ends with the files at rest. Returns the rounds,
// those whose run at rest differed (its exit code or report) and those whose racing run said it
// stored nothing.
struct RaceCount {
  int rounds = 0;
  int stale = 0;
  int unstored = 0;
};
RaceCount race_cached_runs(const std::function<void(const TempProject&)>& setup,
                           const std::function<void(const TempProject&)>& reset,
                           const std::function<void(const TempProject&, std::atomic<bool>&)>& write,
                           int seconds, int projects = 4) {
  const std::vector<std::string> options = {"--format", "concise"};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::atomic<int> rounds{0};
  std::atomic<int> stale{0};
  std::atomic<int> unstored{0};
  std::vector<std::thread> racers;
  for (int k = 0; k < projects; ++k) {
    racers.emplace_back([&] {
      TempProject project({{"s.py", kPictureScene}, {"imgs/pic.png", "\x89PNG\r\n"}});
      setup(project);
      std::atomic<bool> stop{true};
      reset(project);
      write(project, stop);
      std::vector<std::string> uncached_options = options;
      uncached_options.push_back("--no-cache");
      const auto uncached = check(project, uncached_options);
      for (int round = 1; std::chrono::steady_clock::now() < until || round <= 2; ++round) {
        reset(project);
        fs::remove_all(project.path(".vesk-cache"));
        stop = false;
        std::thread writer([&] { write(project, stop); });
        const auto racing = check(project, options);
        stop = true;
        writer.join();
        // A folder the walk for sources went into may be a file by the time it lists it: an
        // error, never a crash.
        EXPECT_TRUE(racing.exit_code >= 0 && racing.exit_code <= 2) << racing.err;
        if (racing.err.find("was not stored") != std::string::npos) ++unstored;
        const auto at_rest = check(project, options);
        ++rounds;
        if (at_rest.out != uncached.out || at_rest.exit_code != uncached.exit_code) ++stale;
      }
    });
  }
  for (auto& racer : racers) racer.join();
  return {rounds, stale, unstored};
}

// How long a cold cached run of the project `race_cached_runs` makes, with `setup`, takes here:
// the moments a change is made at are drawn from it.
std::chrono::steady_clock::duration cold_cached_run(
    const std::function<void(const TempProject&)>& setup) {
  TempProject project({{"s.py", kPictureScene}, {"imgs/pic.png", "\x89PNG\r\n"}});
  setup(project);
  std::vector<std::chrono::steady_clock::duration> spans;
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(project.path(".vesk-cache"));
    const auto start = std::chrono::steady_clock::now();
    check(project, {"--format", "concise"});
    spans.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(spans.begin(), spans.end());
  return spans[1];
}

}  // namespace

// A configuration file, or the folder that holds it, gone for a moment and back while cached
// runs search the project: a run whose search missed it reports the asset as missing, and must
// store nothing that the files at rest answer, though they stamp as they did when the run
// stamped them. Each entry comes and goes where the search lists it.
TEST(CheckCache, AConfigurationFileGoneForAMomentLeavesNoStaleEntry) {
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
  struct Case {
    std::string name;
    std::function<void(const TempProject&)> step;
  };
  const std::vector<Case> cases = {
      {"unlinked and written again",
       [&](const TempProject& project) {
         ::unlink(project.path("sub/x.cfg").c_str());
         pause();
         project.write("sub/x.cfg", text);
       }},
      {"its folder renamed away and back",
       [&](const TempProject& project) {
         ::rename(project.path("sub").c_str(), project.path(".away").c_str());
         pause();
         ::rename(project.path(".away").c_str(), project.path("sub").c_str());
       }},
      {"replaced by a folder and back",
       [&](const TempProject& project) {
         ::unlink(project.path("sub/x.cfg").c_str());
         ::mkdir(project.path("sub/x.cfg").c_str(), 0755);
         pause();
         ::rmdir(project.path("sub/x.cfg").c_str());
         project.write("sub/x.cfg", text);
       }},
  };
  for (const Case& c : cases) {
    const auto count = race_cached_runs(
        [&](const TempProject& project) { project.write("sub/x.cfg", text); },
        [](const TempProject&) {},
        [&](const TempProject& project, std::atomic<bool>& stop) {
          while (!stop) {
            c.step(project);
            pause();
          }
        },
        3);
    EXPECT_EQ(count.stale, 0) << c.name << ": " << count.stale << " of " << count.rounds
                              << " rounds stale";
  }
}

// A configuration file that appears in one of forty folders while a cached run searches them:
// written after the search listed its folder, it is no setting of that run, and the run must
// store nothing that the folder at rest answers. It appears at a random moment of a run.
TEST(CheckCache, AConfigurationFileAppearingDuringTheSearchLeavesNoStaleEntry) {
  constexpr int kFolders = 40;
  const auto folder = [](int k) { return "f" + std::to_string(k); };
  const auto setup = [&](const TempProject& project) {
    for (int k = 0; k < kFolders; ++k) project.write(folder(k) + "/notes.txt", "");
  };
  const auto reset = [&](const TempProject& project) {
    for (int k = 0; k < kFolders; ++k) ::unlink(project.path(folder(k) + "/x.cfg").c_str());
  };
  const auto span = cold_cached_run(setup);
  std::atomic<unsigned> seed{1};
  const auto count = race_cached_runs(
      setup, reset,
      [&](const TempProject& project, std::atomic<bool>&) {
        std::minstd_rand random(seed++);
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(span) *
                           static_cast<int>(random() % 1000) / 1000;
        std::this_thread::sleep_for(delay);
        project.write(folder(static_cast<int>(random() % kFolders)) + "/x.cfg",
                      "[CLI]\nassets_dir = imgs\n");
      },
      6);
  EXPECT_EQ(count.stale, 0) << count.stale << " of " << count.rounds << " rounds stale";
}

// The assets folder that a configuration file sets, or the asset in it, renamed away and back
// while cached runs look for the asset: a run whose rules looked while it was away reports it
// missing, one that looked while it was there does not, and neither may store what the files at
// rest, back or left away, answer otherwise. An SVG in a folder below the assets folder and an
// image directly in it.
TEST(CheckCache, AnAssetGoneForAMomentLeavesNoStaleEntry) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
  const auto move = [](const TempProject& project, const std::string& from, const std::string& to) {
    ::rename(project.path(from).c_str(), project.path(to).c_str());
  };
  struct Asset {
    std::string name;
    std::string scene;
    std::string file;  // below imgs
  };
  const std::vector<Asset> assets = {
      {"an SVG",
       "from manim import *\n"
       "class S(Scene):\n"
       "    def construct(self):\n"
       "        self.add(SVGMobject(\"sub/logo.svg\"))\n",
       "sub/logo.svg"},
      {"an image", kPictureScene, "pic.png"},
  };
  struct Case {
    std::string name;
    std::string moved;  // what goes away, from the root
    bool left_away;     // at rest
  };
  for (const Asset& asset : assets) {
    const std::vector<Case> cases = {
        {"the assets folder renamed away and back", "imgs", false},
        {"the assets folder renamed away and left away", "imgs", true},
        {"the asset renamed away and back", "imgs/" + asset.file, false},
    };
    for (const Case& c : cases) {
      const auto count = race_cached_runs(
          [&](const TempProject& project) {
            project.write("s.py", asset.scene);
            project.write("imgs/" + asset.file, "<svg/>");
            project.write("manim.cfg", "[CLI]\nassets_dir = imgs\n");
          },
          [&](const TempProject& project) { move(project, ".away", c.moved); },
          [&](const TempProject& project, std::atomic<bool>& stop) {
            while (!stop) {
              move(project, c.moved, ".away");
              pause();
              move(project, ".away", c.moved);
              pause();
            }
            if (c.left_away) move(project, c.moved, ".away");
          },
          2, 6);
      EXPECT_EQ(count.stale, 0) << asset.name << ", " << c.name << ": " << count.stale << " of "
                                << count.rounds << " rounds stale";
    }
  }
}

// A scene that adds `pic.png`, found in the assets folder that `manim.cfg` sets, and `logo.svg`,
// found nowhere: the root and the assets folder are listed for both, and the rules list them
// for the second.
void listed_project(const TempProject& project) {
  project.write("s.py",
                "from manim import *\n"
                "class S(Scene):\n"
                "    def construct(self):\n"
                "        self.add(ImageMobject(\"pic.png\"))\n"
                "        self.add(SVGMobject(\"logo.svg\"))\n");
  project.write("manim.cfg", "[CLI]\nassets_dir = imgs\n");
}

// A name that no literal matches in any case changes no answer of the asset rules: made in the
// folders they list while cached runs look, again and again until the run ends (an editor's
// temporary file), or made once by another cached run (the cache's own folder), it leaves every
// run's entry stored, without a warning.
TEST(CheckCache, ANameNoLiteralMatchesLeavesTheEntryStored) {
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
  const std::vector<std::string> temporary = {"a.py.w", "imgs/a.py.w"};
  struct Case {
    std::string name;
    std::function<void(const TempProject&, std::atomic<bool>&)> write;
  };
  const std::vector<Case> cases = {
      {"an editor's temporary file",
       [&](const TempProject& project, std::atomic<bool>& stop) {
         while (!stop) {
           for (const auto& path : temporary) project.write(path, "x");
           pause();
           for (const auto& path : temporary) ::unlink(project.path(path).c_str());
           pause();
         }
       }},
      {"the cache's folder, made by another run",
       [&](const TempProject& project, std::atomic<bool>& stop) {
         if (stop) return;
         const auto other = check(project, {"--format", "concise"});
         EXPECT_EQ(other.err.find("was not stored"), std::string::npos) << other.err;
       }},
  };
  for (const Case& c : cases) {
    const auto count = race_cached_runs(
        listed_project, [](const TempProject&) {}, c.write, 2);
    EXPECT_EQ(count.unstored, 0) << c.name << ": " << count.unstored << " of " << count.rounds
                                 << " runs stored nothing";
    EXPECT_EQ(count.stale, 0) << c.name << ": " << count.stale << " of " << count.rounds
                              << " rounds stale";
  }
}

// Literal paths that lead out of the project: the entries name no path outside the root, and
// the file they would reach is never stamped.
TEST(CheckCache, AssetDependenciesStayInsideTheRoot) {
  TempProject outer({}, false);
  outer.write("outside.svg", "<svg/>");
  outer.write("project/pyproject.toml", "");
  outer.write("project/s.py",
              "from manim import *\n"
              "class S(Scene):\n"
              "    def construct(self):\n"
              "        SVGMobject(\"../outside.svg\")\n"
              "        SVGMobject(\"" + outer.path("outside.svg").string() + "\")\n"
              "        SVGMobject(\"escape.svg\")\n");
  fs::create_symlink("../outside.svg", outer.path("project/escape.svg"));
  const fs::path root = outer.path("project");
  const auto uncached = run_vesk({"check", "--no-cache", "."}, {.cwd = root});
  EXPECT_EQ(run_vesk({"check", "."}, {.cwd = root}).out, uncached.out);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((root / ".vesk-cache/cache-v2.sqlite3").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT dependencies_json FROM analysis_entries UNION ALL "
                               "SELECT dependencies_json FROM component_entries",
                               -1, &statement, nullptr),
            SQLITE_OK);
  int manifests = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++manifests;
    const std::string manifest = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    EXPECT_EQ(manifest.find(outer.path("outside.svg").string()), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("\"kind\":\"file\""), std::string::npos)
        << "only the file outside could be one: " << manifest;
    EXPECT_NE(manifest.find("escape.svg\",\"kind\":\"other\""), std::string::npos) << manifest;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_EQ(manifests, 2);
}

TEST(CheckCache, RunsThatWriteOrSummariseLeaveTheCacheAlone) {
  TempProject project({{"a.py", kSceneA}});
  for (const auto& options : std::vector<std::vector<std::string>>{
           {"--no-cache"},
           {"--fix"},
           {"--analysis-summary"},
           {"--write-baseline", "base.json"},
           {"--baseline", "base.json"}}) {
    const auto r = check(project, options);
    EXPECT_FALSE(fs::exists(project.path(".vesk-cache"))) << options[0];
    EXPECT_EQ(r.err.find("vesk: warning"), std::string::npos) << options[0] << r.err;
  }
  ASSERT_EQ(::mkfifo(project.path("pipe.py").c_str(), 0600), 0);
  const auto r = check(project);
  EXPECT_NE(r.out.find("pipe.py"), std::string::npos) << "reported as unanalysable";
  EXPECT_FALSE(fs::exists(project.path(".vesk-cache"))) << "a file that could not be read";
  EXPECT_EQ(r.err, "");
}

TEST(CheckCache, WarningsOfACacheThatCannotBeUsed) {
  TempProject project({{"a.py", kSceneA}});
  const auto uncached = check(project, {"--no-cache", "--statistics"});
  TempProject elsewhere;
  fs::create_directory_symlink(elsewhere.root(), project.path(".vesk-cache"));
  auto r = check(project, {"--statistics"});
  EXPECT_EQ(r.out, uncached.out);
  EXPECT_EQ(r.exit_code, uncached.exit_code);
  EXPECT_EQ(r.err, uncached.err + "vesk: warning: analysis cache is disabled: io error on " +
                       project.path(".vesk-cache").string() +
                       ": Too many levels of symbolic links\n");
  EXPECT_FALSE(fs::exists(elsewhere.path("cache-v2.sqlite3")));
  fs::remove(project.path(".vesk-cache"));

  project.write(".vesk-cache/cache-v2.sqlite3", std::string(4096, 'x'));
  r = check(project);
  EXPECT_EQ(r.err,
            "vesk: warning: analysis cache was corrupt and is being rebuilt: file is not a "
            "database\n");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1") << "stored afresh";
  EXPECT_EQ(check(project).err, "");
}

// A root whose name is not UTF-8 gives no key: every run says so, the first (which finds no
// database) as the next, and stores nothing.
TEST(CheckCache, ARootThatGivesNoKeyWarnsOnEveryRun) {
  TempProject project({{"p\xff/pyproject.toml", ""}, {"p\xff/a.py", kSceneA}});
  const fs::path root = project.path("p\xff");
  const auto uncached = run_vesk({"check", "--no-cache", "."}, {.cwd = root});
  for (const char* run : {"first", "second"}) {
    const auto r = run_vesk({"check", "."}, {.cwd = root});
    EXPECT_EQ(r.out, uncached.out) << run;
    EXPECT_EQ(r.exit_code, uncached.exit_code) << run;
    EXPECT_EQ(r.err, uncached.err +
                         "vesk: warning: analysis cache key could not be built: invalid cached "
                         "JSON: path contains invalid UTF-8 characters\n")
        << run;
    EXPECT_FALSE(fs::exists(root / ".vesk-cache")) << run;
  }
}

// Under a file-size limit (`ulimit -f`) the cache's writes fail like any other write: a
// warning, and the report and exit code of a run without the cache.
TEST(CheckCache, AFileSizeLimitDisablesTheCacheNotTheRun) {
  TempProject project({{"a.py", kSceneA}});
  const auto uncached = check(project, {"--no-cache"});
  for (const rlim_t limit : {rlim_t{0}, rlim_t{6000}, rlim_t{40000}}) {
    fs::remove_all(project.path(".vesk-cache"));
    const auto r = run_vesk({"check", "."}, {.cwd = project.root(), .file_size_limit = limit});
    EXPECT_EQ(r.out, uncached.out) << limit;
    EXPECT_EQ(r.exit_code, uncached.exit_code) << limit;
    EXPECT_TRUE(r.err.starts_with("vesk: warning: analysis cache is disabled: ")) << limit << r.err;
  }
}

// Discovery never enters the cache's folder: one this user cannot read (left by another user)
// is a cache warning, and nothing at all with --no-cache.
TEST(CheckCache, AnUnreadableCacheFolderIsOnlyAWarning) {
  TempProject project({{"a.py", kSceneA}, {".vesk-cache/stray.py", "x = (\n"}});
  const auto uncached = check(project, {"--no-cache"});
  EXPECT_EQ(uncached.out.find("stray.py"), std::string::npos) << uncached.out;
  project.write(".vesk-cache/locked/deep.py", "x = 1\n");
  ASSERT_EQ(::chmod(project.path(".vesk-cache/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(project.path(".vesk-cache").c_str(), 0), 0);
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    // Root reads everything: run as nobody, who may enter the project but not the folder.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    ASSERT_EQ(::chmod(project.root().c_str(), 0755), 0);
    for (const char* file : {"a.py", "pyproject.toml"}) {
      ASSERT_EQ(::chmod(project.path(file).c_str(), 0644), 0);
    }
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", VESK_BINARY};
  }
  auto run = [&](std::vector<std::string> options) {
    std::vector<std::string> args = prefix;
    args.push_back("check");
    args.insert(args.end(), options.begin(), options.end());
    return prefix.empty() ? run_vesk(args, {.cwd = project.root()})
                          : run_program("/usr/bin/setpriv", args, {.cwd = project.root()});
  };
  const auto without = run({"--no-cache"});
  EXPECT_EQ(without.out, uncached.out);
  EXPECT_EQ(without.err, "");
  EXPECT_EQ(without.exit_code, uncached.exit_code);
  const auto with = run({});
  EXPECT_EQ(with.out, uncached.out);
  EXPECT_EQ(with.exit_code, uncached.exit_code);
  EXPECT_TRUE(with.err.starts_with("vesk: warning: analysis cache is disabled: ")) << with.err;
  ::chmod(project.path(".vesk-cache").c_str(), 0755);
  ::chmod(project.path(".vesk-cache/locked").c_str(), 0755);
}

TEST(CheckCache, ALockedDatabaseSwitchesTheCacheOffAfterTwoSeconds) {
  TempProject project({{"a.py", kSceneA}});
  const auto uncached = check(project, {"--no-cache"});
  check(project);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database(project).c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto r = check(project);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(r.out, uncached.out);
  EXPECT_EQ(r.err, "vesk: warning: analysis cache is disabled: database is locked\n");
}

// A chain of helpers whose summaries restate everything below them: its component is not
// stored (it would take hundreds of megabytes), the report is the uncached one, the whole-project
// entry still answers the next run, and the other file's component is kept.
TEST(CheckCache, AComponentWithHugeSummariesIsNotStored) {
  std::string chain = "from manim import *\nclass Grow(Scene):\n    def construct(self):\n        self.h1()\n";
  for (int i = 1; i <= 800; ++i) {
    const auto n = std::to_string(i);
    chain += "    def h" + n + "(self):\n        d" + n + " = Dot()\n        self.add(d" + n + ")\n";
    if (i < 800) chain += "        self.h" + std::to_string(i + 1) + "()\n";
  }
  TempProject project({{"chain.py", chain}, {"a.py", kSceneA}});
  const auto uncached = check(project, {"--no-cache"});
  const auto cold = check(project);
  EXPECT_EQ(cold.out, uncached.out);
  EXPECT_EQ(cold.err, "");
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "1");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1");
  const auto warm = check(project);
  EXPECT_EQ(warm.out, uncached.out);
  EXPECT_EQ(warm.err, "");
}

// A component stores the summaries its analysis read (a module's function, for its return),
// not a method nothing calls; a later run that reuses it reports as an uncached run does.
TEST(CheckCache, AComponentStoresTheSummariesItsAnalysisRead) {
  TempProject project({{"s.py",
                        "from manim import *\n"
                        "def helper():\n"
                        "    return Dot()\n"
                        "class S(Scene):\n"
                        "    def construct(self):\n"
                        "        self.add(helper())\n"
                        "    def never_called(self):\n"
                        "        self.add(Square())\n"},
                       {"b.py", kSceneB}});
  const auto cold = check(project);
  EXPECT_EQ(cold.out, check(project, {"--no-cache"}).out);
  const auto stored = [&](const std::string& name) {
    return query(project, "SELECT count(*) FROM component_entries WHERE instr(summaries_json, '\"" +
                              name + "\":{') > 0");
  };
  EXPECT_EQ(stored("s.helper"), "1");
  EXPECT_EQ(stored("s.S.never_called"), "0");
  std::ofstream(project.path("b.py"), std::ios::app) << "\n# edited\n";
  const auto reused = check(project);
  EXPECT_EQ(reused.out, check(project, {"--no-cache"}).out);
  EXPECT_EQ(reused.err, "");
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "3");
}

// A stored finding whose span cannot be one (it ends before it starts, or a line or column is
// 0), in its own place, a related location or a fix's edit, is a damaged entry: the database is
// rebuilt with a warning and the report is the uncached one, whether the whole-project entry or
// a component's holds it.
TEST(CheckCache, AStoredSpanThatCannotBeOneIsADamagedEntry) {
  TempProject project({{"a.py", kSceneA}});
  const auto uncached = check(project, {"--no-cache", "--format", "sarif"});
  const std::string reversed = R"({"start":{"line":4,"column":9},"end":{"line":4,"column":2}})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$[0].span", reversed},
      {"$[0].span", R"({"start":{"line":0,"column":9},"end":{"line":4,"column":20}})"},
      {"$[0].span", R"({"start":{"line":4,"column":0},"end":{"line":4,"column":20}})"},
      {"$[0].related_locations",
       R"([{"path":"a.py","span":)" + reversed + R"(,"message":"here"}])"},
      {"$[0].fix", R"({"applicability":"safe","message":"m","edits":[{"path":"a.py","span":)" +
                       reversed + R"(,"replacement":""}]})"},
  };
  const std::string rebuilt =
      "vesk: warning: analysis cache was corrupt and is being rebuilt: invalid cached JSON: ";
  for (const auto& [where, value] : cases) {
    for (const std::string table : {"analysis_entries", "component_entries"}) {
      SCOPED_TRACE(table + " " + where + " " + value);
      fs::remove_all(project.path(".vesk-cache"));
      ASSERT_EQ(check(project).err, "");
      modify(project, "UPDATE " + table + " SET diagnostics_json = json_set(diagnostics_json, '" +
                          where + "', json('" + value + "'))");
      if (table == "component_entries") modify(project, "DELETE FROM analysis_entries");
      const auto r = check(project, {"--format", "sarif"});
      EXPECT_EQ(r.out, uncached.out);
      EXPECT_EQ(r.exit_code, uncached.exit_code);
      EXPECT_TRUE(r.err.starts_with(rebuilt)) << r.err;
      EXPECT_EQ(check(project, {"--format", "sarif"}).err, "") << "stored again";
    }
  }
  fs::remove_all(project.path(".vesk-cache"));
  check(project);
  modify(project, "UPDATE analysis_entries SET diagnostics_json = json_set(diagnostics_json, "
                  "'$[0].span', json('" + reversed + "'))");
  EXPECT_EQ(check(project).err,
            rebuilt + "the span of a MLC101 finding in a.py, 4:9 to 4:2, ends before it starts\n");
}

// A scene of `plays` empty plays: that many findings.
std::string empty_plays(const std::string& name, int plays) {
  std::string text = "from manim import *\nclass " + name + "(Scene):\n    def construct(self):\n";
  for (int i = 0; i < plays; ++i) text += "        self.play()\n";
  return text;
}

// The database and its log, as their lengths and a hash of their bytes (a missing log as an
// empty one).
std::string cache_files(const TempProject& project) {
  const std::string name = database(project).lexically_relative(project.root()).string();
  std::string out;
  for (const std::string& file : {name, name + "-wal"}) {
    const std::string bytes = project.read(file);
    out += std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes)) +
           " ";
  }
  return out;
}

// The report is out before the cache is written at all: while the run is still writing it, the
// first run has made no database, a run after an edit has not touched the components it reused
// nor stored anything, and a whole-project hit has not touched its entry. Each of them writes
// once the report is out.
TEST(CheckCache, NothingIsWrittenToTheCacheBeforeTheReport) {
  // The pipe holds at least a page, whatever size the machine's pages are.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int plays = static_cast<int>(15 * page / 4096);
  TempProject project({{"a.py", empty_plays("A", plays)},
                       {"b.py", empty_plays("B", plays)},
                       {"c.py", empty_plays("C", plays)}});
  auto run = [&](const std::string& what, std::function<void()> inspect) {
    const auto uncached = check(project, {"--no-cache", "--format", "json"});
    ASSERT_GT(uncached.out.size(), 4u * page) << "a report that outlasts the pipe";
    const auto r = run_vesk({"check", "--format", "json", "."},
                            {.cwd = project.root(), .at_first_output = inspect});
    expect_same_run(r, uncached, what);
  };
  run("first run", [&] { EXPECT_FALSE(fs::exists(project.path(".vesk-cache"))); });
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "3");

  std::ofstream(project.path("c.py"), std::ios::app) << "# edited\n";
  std::string before = cache_files(project);
  run("after an edit", [&] { EXPECT_EQ(cache_files(project), before) << "after an edit"; });
  EXPECT_NE(cache_files(project), before);
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "4");

  before = cache_files(project);
  const std::string clock = query(project, "SELECT access_counter FROM cache_metadata");
  run("whole-project hit", [&] { EXPECT_EQ(cache_files(project), before) << "a hit"; });
  EXPECT_EQ(std::stoi(query(project, "SELECT access_counter FROM cache_metadata")),
            std::stoi(clock) + 1);
}

// The rows of one table, as their keys and last accesses.
std::string accessed(const TempProject& project, const std::string& table) {
  return query(project,
               "SELECT group_concat(row, ',') FROM (SELECT hex(cache_key) || ':' || last_access "
               "AS row FROM " +
                   table + " ORDER BY cache_key)");
}

// What the database holds, row by row, and its clock.
std::string held(const TempProject& project) {
  std::string out = query(project, "SELECT access_counter FROM cache_metadata");
  for (const std::string table : {"analysis_entries", "component_entries"}) {
    out += "|" + accessed(project, table);
  }
  return out;
}

// A run after an edit whose writes the disk cannot take (here a file-size limit, which fails
// the same writes a full disk does) writes none of them: the database holds what it held and
// its log is no longer, with a warning and the report and exit code of a run without the
// cache. With room enough, everything is stored.
TEST(CheckCache, AStoreThatCannotBeWrittenLeavesTheDatabaseAsItWas) {
  TempProject project({{"a.py", empty_plays("A", 2)},
                       {"b.py", empty_plays("B", 3)},
                       {"c.py", empty_plays("C", 4)}});
  check(project);
  project.write("c.py", empty_plays("C", 40));
  const auto uncached = check(project, {"--no-cache"});
  const fs::path folder = project.path(".vesk-cache");
  const fs::path kept = project.path("kept");
  fs::copy(folder, kept, fs::copy_options::recursive);
  const fs::path log = database(project).string() + "-wal";
  const std::uintmax_t largest = std::max(fs::file_size(database(project)), fs::file_size(log));
  const std::string before = held(project);
  std::set<bool> stored;
  for (std::uintmax_t frames = 0; frames <= 8; ++frames) {
    SCOPED_TRACE(frames);
    fs::remove_all(folder);
    fs::copy(kept, folder, fs::copy_options::recursive);
    const auto r = run_vesk({"check", "."}, {.cwd = project.root(),
                                             .file_size_limit = largest + frames * (65536 + 24)});
    EXPECT_EQ(r.out, uncached.out);
    EXPECT_EQ(r.exit_code, uncached.exit_code);
    stored.insert(r.err.empty());
    if (r.err.empty()) {
      EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "4");
      continue;
    }
    EXPECT_TRUE(r.err.starts_with("vesk: warning: analysis cache is disabled: ")) << r.err;
    EXPECT_EQ(held(project), before);
    EXPECT_LE(fs::file_size(log), fs::file_size(kept / "cache-v2.sqlite3-wal"));
  }
  EXPECT_EQ(stored, (std::set<bool>{false, true}));
}

// Values no run writes, which every later run would meet again (a findings column holding a
// BLOB, the access counter at the largest integer): the run warns that the cache is rebuilt and
// reports as without it, and the next run finds the rebuilt cache whole.
TEST(CheckCache, ValuesNoRunWritesAreDamageTheNextRunHasForgotten) {
  TempProject project({{"a.py", kSceneA}, {"b.py", kSceneB}});
  const auto uncached = check(project, {"--no-cache", "--format", "concise"});
  const std::string rebuilt = "vesk: warning: analysis cache was corrupt and is being rebuilt: ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"UPDATE analysis_entries SET diagnostics_json = CAST(diagnostics_json AS BLOB)"},
       "Invalid column type Blob at index: 0, name: diagnostics_json"},
      {{"DELETE FROM analysis_entries",
        "UPDATE component_entries SET diagnostics_json = CAST(diagnostics_json AS BLOB)"},
       "Invalid column type Blob at index: 0, name: diagnostics_json"},
      {{"UPDATE cache_metadata SET access_counter = 9223372036854775807"},
       "invalid access counter: 9223372036854775807"},
  };
  for (const auto& [damage, reason] : cases) {
    SCOPED_TRACE(damage.back());
    fs::remove_all(project.path(".vesk-cache"));
    ASSERT_EQ(check(project).err, "");
    for (const auto& sql : damage) modify(project, sql);
    auto r = check(project, {"--format", "concise"});
    EXPECT_EQ(r.out, uncached.out);
    EXPECT_EQ(r.exit_code, uncached.exit_code);
    EXPECT_EQ(r.err, rebuilt + reason + "\n");
    const std::string clock = query(project, "SELECT access_counter FROM cache_metadata");
    r = check(project, {"--format", "concise"});
    expect_same_run(r, uncached, "the run after");
    EXPECT_EQ(std::stoi(query(project, "SELECT access_counter FROM cache_metadata")),
              std::stoi(clock) + 1)
        << "a whole-project hit: one tick";
  }
}

constexpr std::string_view kDeck =
    "from manim import *\n"
    "from manim_slides import Slide\n"
    "class Deck(Slide):\n"
    "    def construct(self):\n"
    "        self.play()\n";

// A project where a class may be a scene on a base the analysis cannot follow is stored whole
// like any other. The runs that analyse it say the hint; a repeated run is a whole-project hit,
// which loads and parses nothing (no component is looked up, so none is touched; only the
// entry's access ticks) and says none. A damaged whole-project entry is rebuilt by a run that
// analyses again, so says the hint again, and the run after it is a hit once more.
TEST(CheckCache, AProjectThatGetsTheHintIsStoredWholeAndAHitSaysNone) {
  TempProject project({{"a.py", kSceneA}, {"deck.py", kDeck}});
  const std::vector<std::string> concise = {"--format", "concise"};
  std::vector<std::string> uncached_options = concise;
  uncached_options.push_back("--no-cache");
  const auto uncached = check(project, uncached_options);
  ASSERT_TRUE(uncached.err.starts_with("vesk: hint: `Deck` (deck.py:3)")) << uncached.err;
  ASSERT_EQ(std::count(uncached.err.begin(), uncached.err.end(), '\n'), 1) << uncached.err;
  ASSERT_NE(uncached.out, "");

  auto expect_hit = [&](const std::string& what) {
    const std::string counter = query(project, "SELECT access_counter FROM cache_metadata");
    const std::string components = accessed(project, "component_entries");
    expect_same_run(check(project, concise), uncached, what, Answered::WholeProjectHit);
    const std::string now = query(project, "SELECT access_counter FROM cache_metadata");
    EXPECT_EQ(std::stoi(now), std::stoi(counter) + 1) << what;
    EXPECT_EQ(query(project, "SELECT last_access FROM analysis_entries"), now) << what;
    EXPECT_EQ(accessed(project, "component_entries"), components) << what << ": no index built";
  };
  expect_same_run(check(project, concise), uncached, "first run");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1");
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "2");
  expect_hit("repeated run");
  expect_hit("and again");

  const std::string rebuilt = "vesk: warning: analysis cache was corrupt and is being rebuilt: ";
  modify(project, "UPDATE analysis_entries SET diagnostics_json = CAST(diagnostics_json AS BLOB)");
  const auto healed = check(project, concise);
  EXPECT_EQ(healed.out, uncached.out);
  EXPECT_EQ(healed.exit_code, uncached.exit_code);
  EXPECT_EQ(healed.err, uncached.err + rebuilt +
                            "Invalid column type Blob at index: 0, name: diagnostics_json\n");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1") << "stored again";
  expect_hit("after the damaged entry was rebuilt");
}

// Four processes start together on one project, with a fresh database and with a damaged one:
// each reports what an uncached run reports, and the database keeps every row intact.
TEST(CheckCache, FourConcurrentRunsShareOneDatabase) {
  TempProject project({{"a.py", kSceneA}, {"b.py", kSceneB}, {"c.py", "x = 1\n"}});
  const auto uncached = check(project, {"--no-cache"});
  auto four = [&] {
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < 4; ++i) {
      runs.push_back(std::async(std::launch::async, [&] { return check(project); }));
    }
    std::vector<RunResult> out;
    for (auto& run : runs) out.push_back(run.get());
    return out;
  };
  for (const auto& r : four()) {
    EXPECT_EQ(r.out, uncached.out);
    EXPECT_EQ(r.exit_code, uncached.exit_code);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(query(project, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1");
  EXPECT_EQ(query(project, "SELECT count(*) FROM component_entries"), "3");

  fs::remove(project.path(".vesk-cache/cache-v2.sqlite3-wal"));
  fs::remove(project.path(".vesk-cache/cache-v2.sqlite3-shm"));
  project.write(".vesk-cache/cache-v2.sqlite3", std::string(8192, '\x7f'));
  for (const auto& r : four()) {
    EXPECT_EQ(r.out, uncached.out);
    EXPECT_EQ(r.exit_code, uncached.exit_code);
    EXPECT_TRUE(r.err.empty() ||
                r.err == "vesk: warning: analysis cache was corrupt and is being rebuilt: file is "
                         "not a database\n")
        << r.err;
  }
  EXPECT_EQ(query(project, "PRAGMA integrity_check"), "ok");
  const auto after = check(project);
  EXPECT_EQ(after.out, uncached.out);
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(query(project, "SELECT count(*) FROM analysis_entries"), "1");
}

}  // namespace
