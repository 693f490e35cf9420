#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/discovery.hpp"
#include "application/outcome.hpp"
#include "support/e2e.hpp"

namespace vesk::analysis {
namespace {

namespace fs = std::filesystem;
using testing::TempProject;

// Discovered files as paths relative to the project root, or the error text.
std::vector<std::string> discover(const TempProject& project,
                                  const std::vector<std::string>& inputs,
                                  const std::vector<std::string>& exclude = {}) {
  std::vector<fs::path> paths;
  for (const auto& input : inputs) paths.push_back(fs::canonical(project.path(input)));
  if (inputs.empty()) paths.push_back(project.root());
  auto found = discover_python_files(paths, project.root(), exclude);
  if (!found.ok()) return {"error: " + vesk::application::AppError::load(found.error()).display()};
  std::vector<std::string> out;
  for (const auto& path : found.value())
    out.push_back(path.lexically_relative(project.root()).string());
  return out;
}

using List = std::vector<std::string>;

TEST(Discovery, SortsByComponents) {
  TempProject project({{"b.py", ""}, {"a.py", ""}, {"a/z.py", ""}, {"B.py", ""}, {"a-b.py", ""}});
  EXPECT_EQ(discover(project, {}), (List{"B.py", "a/z.py", "a-b.py", "a.py", "b.py"}));
}

TEST(Discovery, WhichEntriesAreCollected) {
  TempProject project({{"foo.PY", ""},
                       {"foo.pyi", ""},
                       {".py", ""},
                       {"..py", ""},
                       {"foo.tar.py", ""},
                       {"notes.txt", ""},
                       {"__pycache__/a.py", ""},
                       {".git/b.py", ""},
                       {"__PYCACHE__/c.py", ""},
                       {".GIT/d.py", ""},
                       {"pkg/__pycache__/e.py", ""},
                       {"dir.py/f.py", ""}});
  EXPECT_EQ(discover(project, {}),
            (List{"..py", ".GIT/d.py", "__PYCACHE__/c.py", "dir.py/f.py", "foo.tar.py"}));
}

TEST(Discovery, FileInputsAreAlwaysUsed) {
  TempProject project({{"build/x.py", ""}, {"__pycache__/y.py", ""}, {"tool.pyw", ""}});
  EXPECT_EQ(discover(project, {"build/x.py", "__pycache__/y.py", "tool.pyw"}, {"build/**"}),
            (List{"__pycache__/y.py", "build/x.py", "tool.pyw"}));
}

TEST(Discovery, DuplicatesAndOverlappingInputs) {
  TempProject project({{"src/main.py", ""}, {"src/sub/x.py", ""}});
  EXPECT_EQ(discover(project, {"src", "src/main.py", "src", "src/sub"}),
            (List{"src/main.py", "src/sub/x.py"}));
}

TEST(Discovery, ExcludePatterns) {
  TempProject project({{"build/x.py", ""},
                       {"a/generated/g.py", ""},
                       {"generated/h.py", ""},
                       {"keep.py", ""},
                       {"tests/unit/t.py", ""}});
  EXPECT_EQ(discover(project, {}, {"build/**", "**/generated/**"}),
            (List{"keep.py", "tests/unit/t.py"}));
  EXPECT_EQ(discover(project, {"build"}, {"build/**"}), List{});
  EXPECT_EQ(discover(project, {}, {"build"}),
            (List{"a/generated/g.py", "generated/h.py", "keep.py", "tests/unit/t.py"}));
  EXPECT_EQ(discover(project, {"build"}, {"build"}), List{"build/x.py"});
  EXPECT_EQ(discover(project, {"build"}, {"Build/**"}), List{"build/x.py"});
  EXPECT_EQ(discover(project, {}, {"tests/*.py", "./keep.py"}),
            (List{"a/generated/g.py", "build/x.py", "generated/h.py", "keep.py"}));
}

TEST(Discovery, BadPatternsFailBeforeAnyInput) {
  TempProject project({{"src/a.py", ""}});
  EXPECT_EQ(discover(project, {"src/a.py"}, {"src/[z-a].py"}),
            List{"error: invalid exclude glob: error parsing glob 'src/[z-a].py': invalid range; "
                 "'z' > 'a'"});
  EXPECT_EQ(discover(project, {}, {"ok/**", "{a"}),
            List{"error: invalid exclude glob: error parsing glob '{a': unclosed alternate group; "
                 "missing '}' (maybe escape '{' with '[{]'?)"});
}

TEST(Discovery, LinksOutOfTheProjectAreSkipped) {
  TempProject outside({{"secret.py", ""}});
  TempProject project({{"a.py", ""}, {"pkg/b.py", ""}});
  fs::create_directory_symlink(outside.root(), project.path("out"));
  fs::create_symlink(project.path("missing"), project.path("broken.py"));
  fs::create_directory_symlink(project.path("pkg"), project.path("alias"));
  // The link sorts before its target, so the target is the one already walked.
  EXPECT_EQ(discover(project, {}), (List{"a.py", "alias/b.py"}));
}

// A directory that cannot be listed and one that can be listed but not searched (read without
// execute permission) both end discovery, naming the directory.
TEST(Discovery, UnreadableDirectoryEndsDiscovery) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  for (const mode_t mode : {mode_t{0000}, mode_t{0444}}) {
    SCOPED_TRACE(mode);
    TempProject project({{"a.py", ""}, {"locked/b.py", ""}});
    ::chmod(project.path("locked").c_str(), mode);
    const auto result = discover(project, {});
    ::chmod(project.path("locked").c_str(), 0755);
    EXPECT_EQ(result, List{"error: io error on " + project.path("locked").string() +
                           ": Permission denied"});
  }
}

// A walk goes down by name and comes back through "..", except below a link, where ".." would
// lead elsewhere: the entries after a subtree, deep or entered through a link, are all still
// listed from the right directory.
TEST(Discovery, EntriesAfterASubtreeAndAfterALink) {
  TempProject project({{"pkg/a/deep/er/x.py", ""},
                       {"pkg/c/y.py", ""},
                       {"pkg/d.py", ""},
                       {"zz/inner/z.py", ""},
                       {"zz/w.py", ""}});
  fs::create_directory_symlink(project.path("zz"), project.path("pkg/b"));
  // zz is walked as pkg/b, met first in walk order, and not again under its own name.
  EXPECT_EQ(discover(project, {}), (List{"pkg/a/deep/er/x.py", "pkg/b/inner/z.py", "pkg/b/w.py",
                                         "pkg/c/y.py", "pkg/d.py"}));
}

// A directory removed while the walk is under way, before it is opened or between its opening
// and its listing: skipped, as if it had not been there, at the top and further down.
TEST(Discovery, ADirectoryRemovedDuringTheWalkIsSkipped) {
  // When the walk opens the first directory, what goes: directories its parents listed, and the
  // directory itself.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"b", {"pkg"}},
      {"pkg/a", {"pkg/c"}},
      {"pkg/a", {"z"}},
      {"pkg/a", {"pkg/a"}},
  };
  for (const auto& [opened, removed] : cases) {
    SCOPED_TRACE(opened + " " + removed.front());
    TempProject project({{"a.py", ""},
                         {"b/x.py", ""},
                         {"pkg/a/sub/s.py", ""},
                         {"pkg/a/t.py", ""},
                         {"pkg/c/u.py", ""},
                         {"pkg/d.py", ""},
                         {"z/w.py", ""}});
    auto glob = config::compile_glob_set({});
    ASSERT_TRUE(glob.ok());
    VisitedDirectories visited;
    std::vector<DiscoveredFile> found;
    const fs::path trigger = fs::weakly_canonical(project.path(opened));
    auto walked = walk_directory(
        project.root(), {project.root(), project.root()}, glob.value(), glob.value(), visited,
        found, [&](const fs::path& directory) {
          if (fs::weakly_canonical(directory) != trigger) return;
          for (const auto& name : removed) fs::remove_all(project.path(name));
        });
    ASSERT_TRUE(walked.ok()) << application::AppError::load(walked.error()).display();
    List shown;
    for (const auto& file : found) shown.push_back(file.path.lexically_relative(project.root()));
    List expected;
    for (const std::string file : {"a.py", "b/x.py", "pkg/a/sub/s.py", "pkg/a/t.py", "pkg/c/u.py",
                                   "pkg/d.py", "z/w.py"}) {
      if (fs::exists(project.path(file))) expected.push_back(file);
    }
    EXPECT_EQ(shown, expected);
  }
}

TEST(Discovery, AnInputThatIsNoDirectoryFailsTheWalk) {
  TempProject project;
  ASSERT_EQ(::mkfifo(project.path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(discover(project, {"pipe"}),
            List{"error: io error on " + project.path("pipe").string() +
                 ": a named pipe, not a regular file or directory"});
}

TEST(Discovery, ADirectoryOfAnotherProjectIsStillWalked) {
  TempProject first({{"a.py", ""}});
  TempProject second({{"b.py", ""}, {"pkg/c.py", ""}});
  auto found = discover_python_files({first.root(), second.root()}, first.root(), {"pkg/**"});
  ASSERT_TRUE(found.ok());
  // Both roots sit in the temp directory; the order follows the paths.
  std::vector<fs::path> expected = {first.path("a.py"), second.path("b.py"),
                                    second.path("pkg/c.py")};
  std::sort(expected.begin(), expected.end(), path_less);
  EXPECT_EQ(found.value(), expected);
}

TEST(Discovery, DeepTreesDoNotExhaustTheStack) {
  TempProject project;
  fs::path dir = project.root();
  std::string relative;
  for (int i = 0; i < 100; ++i) {
    relative += "d/";
  }
  project.write(relative + "deep.py", "");
  EXPECT_EQ(discover(project, {}), List{relative + "deep.py"});
}

}  // namespace
}  // namespace vesk::analysis
