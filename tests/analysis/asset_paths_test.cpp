// The assets folders a project may configure beside the profile's.

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <set>

#include <gtest/gtest.h>

#include "analysis/asset_paths.hpp"
#include "source/source_file.hpp"
#include "support/deep_folders.hpp"
#include "support/e2e.hpp"

namespace vesk::analysis {
namespace {

namespace fs = std::filesystem;

// Makes a project of one source file held in memory. The text is given the path scene.py under
// root but is not written there, so a test's folder on disk holds just what the test itself puts
// in it.
source::SourceManager sources_of(const fs::path& root, std::string_view text) {
  source::SourceManager sources;
  sources.root = root;
  sources.files.push_back(
      source::SourceFile::from_bytes(0, root, root / "scene.py", std::string(text)));
  return sources;
}

TEST(ConfiguredAssetsDirs, TheProgramsSettings) {
  const testing::TempProject project;
  using Program = ConfiguredAssetsDirs::Program;
  struct Case {
    const char* source;
    // An empty list means that no setting was met. An entry holding nullopt means that one was
    // met, or may be hidden in the code, but its folder can't be told.
    std::vector<Program> program;
  };
  // Where the setting stands doesn't matter: inside a function it counts as well. A tempconfig
  // dict written out without assets_dir yields nothing, while a variable or a ** entry might carry
  // the key and so yields nullopt.
  const Case cases[] = {
      {"config.assets_dir = 'art'\n", {{0, "art"}}},
      {"manim.config.assets_dir = Path('art')\n", {{0, "art"}}},
      {"def f():\n    config['assets_dir'] = 'art'\n", {{0, "art"}}},
      {"with tempconfig({'assets_dir': 'art', 'frame_rate': 30}): pass\n", {{0, "art"}}},
      {"with tempconfig({'frame_rate': 30}): pass\n", {}},
      {"config.media_dir = 'art'\nsettings['assets_dir'] = 'art'\n", {}},
      // The folder cannot be read from the program.
      {"config.assets_dir = folder\n", {{0, std::nullopt}}},
      {"config.assets_dir = '{media_dir}/art'\n", {{0, std::nullopt}}},
      {"with tempconfig(settings): pass\n", {{0, std::nullopt}}},
      {"with tempconfig({**settings}): pass\n", {{0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    const auto dirs = configured_assets_dirs(sources_of(project.root(), c.source));
    EXPECT_EQ(dirs.program, c.program) << c.source;
    // This holds for the nullopt cases too: a folder the program leaves open is reported through
    // program, not through unknown.
    EXPECT_FALSE(dirs.unknown) << c.source;
    EXPECT_TRUE(dirs.files.empty()) << c.source;
  }
}

TEST(ConfiguredAssetsDirs, ConfigurationFilesOfTheProject) {
  // Only configs/lesson.cfg has assets_dir under [CLI]. The others lack the key, hold it in
  // another section, or sit in a hidden folder.
  const testing::TempProject project({
      {"configs/lesson.cfg", "[CLI]\nassets_dir = lesson_assets\n"},
      {"manim.cfg", "[CLI]\nframe_rate = 30\n"},
      {"setup.cfg", "[metadata]\nassets_dir = nothing\n"},
      {".hidden/manim.cfg", "[CLI]\nassets_dir = hidden\n"},
  });
  const auto dirs = configured_assets_dirs(sources_of(project.root(), ""));
  ASSERT_EQ(dirs.files.size(), 1u);
  EXPECT_EQ(dirs.files[0].first, project.root() / "configs/lesson.cfg");
  EXPECT_EQ(dirs.files[0].second, "lesson_assets");
  EXPECT_FALSE(dirs.unknown);
  const auto folders =
      configured_assets_folders(dirs, project.root(), project.root() / "lessons/one");
  // The relative name is joined to the project root, to the folder of the file that set it, and to
  // the folder passed last, in that order. None of the three exists on disk, so the result lists
  // candidates, not folders found.
  EXPECT_EQ(folders, (std::vector<fs::path>{project.root() / "lesson_assets",
                                            project.root() / "configs/lesson_assets",
                                            project.root() / "lessons/one/lesson_assets"}));
}

// What the settings were read from, whatever the files held: the cache stamps each of them.
TEST(ConfiguredAssetsDirs, WhatTheSearchReads) {
  const testing::TempProject project({
      {"configs/lesson.cfg", "[CLI]\nassets_dir = {media_dir}/x\n"},
      {"configs/deeper/empty/.keep", ""},
      {"manim.cfg", "[CLI]\nframe_rate = 30\n"},
      {"latin1.cfg", "# caf\xe9\n"},
      {"notes.txt", "[CLI]\nassets_dir = nothing\n"},
      {".hidden/manim.cfg", "[CLI]\nassets_dir = hidden\n"},
      {"__pycache__/x.cfg", ""},
  });
  // The link's target is absent, yet the link's own path is expected among those searched.
  fs::create_symlink("nowhere.cfg", project.path("configs/link.cfg"));
  fs::create_directories(project.path("real"));
  // Neither this link nor anything below it is expected in the result; its target appears once,
  // under its own name.
  fs::create_directory_symlink(project.path("real"), project.path("linked"));
  // Not followed, but a file it may lead to later would be read.
  fs::create_directory_symlink(project.path("real"), project.path("configs/folder.cfg"));
  const auto dirs = configured_assets_dirs(sources_of(project.root(), ""));
  EXPECT_TRUE(dirs.unknown);
  std::set<fs::path> searched(dirs.searched.begin(), dirs.searched.end());
  // The set drops duplicates, so equal sizes show that no path was recorded twice.
  EXPECT_EQ(searched.size(), dirs.searched.size()) << "each once";
  const fs::path& root = project.root();
  // Folders are listed even when they hold no configuration file. Hidden folders, __pycache__ and
  // notes.txt are left out.
  EXPECT_EQ(searched, (std::set<fs::path>{root, root / "configs", root / "configs/lesson.cfg",
                                          root / "configs/link.cfg",
                                          root / "configs/folder.cfg", root / "configs/deeper",
                                          root / "configs/deeper/empty", root / "manim.cfg",
                                          root / "latin1.cfg", root / "real"}));
}

// A file past the length a path may have is read from the folder that holds it, as the folder
// is listed: what it configures is known, and the file's one read is recorded for the stamps.
TEST(ConfiguredAssetsDirs, AFileDeeperThanAPathCanNameIsRead) {
  const testing::TempProject project;
  const std::string name(200, 'n');
  constexpr int kDepth = 25;
  // Each level adds 200 letters and a slash, so 25 levels make 5025 bytes before the root is
  // counted.
  static_assert(kDepth * 201 > PATH_MAX);
  testing::DeepFolders folders(project.root(), name, kDepth);
  ASSERT_GE(folders.deepest(), 0);
  // Opened relative to the deepest folder's descriptor, because the full path is too long for a
  // plain open.
  const int file = ::openat(folders.deepest(), "x.cfg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(file);
  // The search has to run while x.cfg exists. The file is then unlinked ahead of the assertions,
  // since a failed ASSERT returns from the test at once and would leave it behind.
  const auto dirs = configured_assets_dirs(sources_of(project.root(), ""));
  ::unlinkat(folders.deepest(), "x.cfg", 0);
  EXPECT_FALSE(dirs.unknown);
  EXPECT_FALSE(dirs.unread);
  ASSERT_EQ(dirs.files.size(), 1u);
  EXPECT_EQ(dirs.files.front().second, "imgs");
  ASSERT_EQ(dirs.reads.size(), 1u);
  EXPECT_EQ(dirs.reads.front().path, dirs.files.front().first.native());
  EXPECT_EQ(dirs.reads.front().found, ConfiguredAssetsDirs::Read::Found::Bytes);
}

}  // namespace
}  // namespace vesk::analysis
