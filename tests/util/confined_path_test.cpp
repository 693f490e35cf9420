/*
 * Tests path look-ups that are confined to a root folder, and the file and directory readers
 * beside them. Real temporary trees with links, a FIFO and odd names are built, then each path is
 * resolved to Existing, Missing or Outside. A fresh resolution without a memo serves as the
 * reference for the memo tests, which compare its fields with those of a resolution that carries
 * state over from earlier paths. The readers are tested apart from any root and report refusal as
 * an empty optional.
 */
#include "util/confined_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/e2e.hpp"

namespace vesk::util {
namespace {

namespace fs = std::filesystem;
using Kind = ConfinedRoot::Resolved::Kind;
using vesk::testing::TempProject;

// A project `root/p` next to `root/outside`, with links inside the project that lead in and out.
struct Layout {
  TempProject dir;
  fs::path project;
  Layout() {
    dir.write("p/a/b.svg", "<svg/>");
    dir.write("p/c.svg", "<svg/>");
    dir.write("outside/x.svg", "<svg/>");
    project = dir.path("p");
    // A relative target is read from the folder that holds the link, so this leads to p/a,
    // whatever the working directory is.
    fs::create_directory_symlink("a", project / "in_link");
    fs::create_directory_symlink("../outside", project / "out_link");
    fs::create_symlink(dir.path("outside/x.svg"), project / "abs_out.svg");
    fs::create_symlink(project / "c.svg", project / "abs_in.svg");
    // Points at itself, so following it never reaches a file; the cases below expect Outside, not
    // Missing.
    fs::create_symlink("loop", project / "loop");
    // The ".." applies after in_link is followed: in_link is p/a, its parent is p, so
    // up_link/c.svg is p/c.svg.
    fs::create_directory_symlink("in_link/..", project / "up_link");
  }
};

TEST(ConfinedRoot, ResolvesInsideAndRefusesToLeave) {
  Layout layout;
  const ConfinedRoot root(layout.project);
  ASSERT_TRUE(root.valid());
  // Resolved paths are expected below the canonical root, which may differ from layout.project if
  // the temporary folder is itself reached through a link.
  const fs::path canonical = fs::canonical(layout.project);
  struct Case {
    std::string path;
    Kind kind;
    std::string target;  // below the canonical root, when Existing
  };
  // A path may leave by "..", by a link or by being absolute. Passing through ".." or a link is
  // fine as long as the result stays inside, and an absolute path below the root counts as inside.
  const std::vector<Case> cases = {
      {"a/b.svg", Kind::Existing, "a/b.svg"},
      {"./a//b.svg", Kind::Existing, "a/b.svg"},
      {"a/../c.svg", Kind::Existing, "c.svg"},
      {"in_link/b.svg", Kind::Existing, "a/b.svg"},
      {"in_link/../c.svg", Kind::Existing, "c.svg"},
      {"up_link/c.svg", Kind::Existing, "c.svg"},
      {"abs_in.svg", Kind::Existing, "c.svg"},
      {"a", Kind::Existing, "a"},
      {"", Kind::Existing, ""},
      {"a/missing.svg", Kind::Missing, ""},
      {"c.svg/x", Kind::Missing, ""},
      {"../outside/x.svg", Kind::Outside, ""},
      {"a/../../outside/x.svg", Kind::Outside, ""},
      {"out_link/x.svg", Kind::Outside, ""},
      {"abs_out.svg", Kind::Outside, ""},
      {"loop", Kind::Outside, ""},
      {layout.dir.path("outside/x.svg").string(), Kind::Outside, ""},
      {"/etc/passwd", Kind::Outside, ""},
      {(layout.project / "a/b.svg").string(), Kind::Existing, "a/b.svg"},
      {(canonical / "c.svg").string(), Kind::Existing, "c.svg"},
  };
  for (const Case& c : cases) {
    const auto resolved = root.resolve(c.path);
    EXPECT_EQ(resolved.kind, c.kind) << c.path;
    if (c.kind == Kind::Existing && resolved.kind == Kind::Existing) {
      // Appending an empty target would add a trailing separator and make the paths compare
      // unequal, so the root itself is compared without it.
      EXPECT_EQ(resolved.path, c.target.empty() ? canonical : canonical / c.target) << c.path;
      // Reached by the names as written: no link and no ".." on the way.
      const bool plain = c.path.find("..") == std::string::npos &&
                         c.path.find("link") == std::string::npos &&
                         c.path.find("abs_") == std::string::npos;
      // "./a//b.svg" still counts as written, since "." and doubled separators are no detour,
      // while "a/../c.svg" does not.
      EXPECT_EQ(resolved.as_written, plain) << c.path;
    }
  }
  // A memo shared by every case, each resolved twice, answers as a fresh resolution does.
  ConfinedRoot::Memo memo;
  // The first pass fills the memo between unlike paths; the second asks again once every case has
  // been seen.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      const auto fresh = root.resolve(c.path);
      const auto remembered = root.resolve(c.path, &memo);
      EXPECT_EQ(remembered.kind, fresh.kind) << c.path;
      EXPECT_EQ(remembered.path, fresh.path) << c.path;
      EXPECT_EQ(remembered.is_directory, fresh.is_directory) << c.path;
      EXPECT_EQ(remembered.as_written, fresh.as_written) << c.path;
    }
  }
  // A link to a folder inside counts as a directory; a file does not, nor does a link that leads
  // out.
  EXPECT_TRUE(root.directory("in_link"));
  EXPECT_FALSE(root.directory("c.svg"));
  EXPECT_FALSE(root.directory("out_link"));
}

TEST(ConfinedRoot, AMemoTakesUpEachPathFromTheOneBefore) {
  // Paths that share bytes with the one before up to a part's end or inside a part, through
  // links, ".", ".." and repeated separators, absolute under the root as given (a link to it)
  // and as canonical: a memo answers each as a fresh resolution does, in any order.
  Layout layout;
  const fs::path via = layout.dir.path("via");
  // The root is given through a link, so absolute paths can start with either of two spellings of
  // the same folder.
  fs::create_directory_symlink(layout.project, via);
  const ConfinedRoot root(via);
  ASSERT_TRUE(root.valid());
  const fs::path canonical = root.canonical_root();
  std::vector<std::string> paths = {
      "a",           "a/b.svg",        "a/b.svgx",         "a/b",          "a//b.svg",
      "a/./b.svg",   "a/../c.svg",     "a/..",             "a/../a/b.svg", "ab",
      "in_link",     "in_link/b.svg",  "in_link/../c.svg", "in_linkx",     "up_link/c.svg",
      "up_link/a/b", "c.svg/x",        "c.svg",            "c.svg/..",     "out_link/x.svg",
      "out_link",    "loop/x",         "",                 ".",            "./a/b.svg",
      "..",          "a/../../p/c.svg"};
  for (const fs::path& base : {via, canonical}) {
    // "../p/c.svg" steps above the base and comes back in; the empty string leaves the base with a
    // trailing separator.
    for (const char* below : {"a/b.svg", "a", "a/missing", "in_link/b.svg", "../p/c.svg", ""}) {
      paths.push_back((base / below).string());
    }
  }
  std::vector<std::string> orders[3] = {paths, {paths.rbegin(), paths.rend()}, paths};
  // Sorting puts paths with a common beginning next to each other, such as "a/b", "a/b.svg" and
  // "a/b.svgx", where a shared run of bytes ends inside a name.
  std::sort(orders[2].begin(), orders[2].end());
  for (const auto& order : orders) {
    // Each order starts with an empty memo, so nothing learned in one order can hide a mistake in
    // the next.
    ConfinedRoot::Memo memo;
    for (const std::string& path : order) {
      const auto fresh = root.resolve(path);
      // The second round repeats the path just resolved, the case where the whole text is shared
      // with the one before.
      for (int again = 0; again < 2; ++again) {
        const auto remembered = root.resolve_text(path, &memo);
        EXPECT_EQ(remembered.kind, fresh.kind) << path;
        EXPECT_EQ(remembered.path, fresh.path) << path;
        EXPECT_EQ(remembered.is_directory, fresh.is_directory) << path;
        EXPECT_EQ(remembered.is_regular, fresh.is_regular) << path;
        EXPECT_EQ(remembered.as_written, fresh.as_written) << path;
      }
    }
  }
  // The folder the last look-up went into is held open: it opens as that folder.
  ConfinedRoot::Memo memo;
  const auto folder = root.resolve_text("a", &memo);
  ASSERT_EQ(folder.kind, Kind::Existing);
  const int held = memo.folder(folder.path);
  ASSERT_GE(held, 0);
  struct stat open_info {}, path_info {};
  ASSERT_EQ(::fstat(held, &open_info), 0);
  ASSERT_EQ(::stat(folder.path.c_str(), &path_info), 0);
  // Equal inode numbers show that the held descriptor and the path lead to the same folder.
  EXPECT_EQ(open_info.st_ino, path_info.st_ino);
  // The root exists too, but it is not the folder held, so no descriptor is given for it.
  EXPECT_EQ(memo.folder(canonical.string()), -1);
}

TEST(ConfinedRoot, ReadsOnlyRegularFilesWithinTheLimit) {
  TempProject dir;
  dir.write("small.svg", "<svg/>");
  dir.write("big.svg", std::string(100, 'x'));
  // Opening a FIFO for reading normally waits for a writer, and this one never gets any.
  ASSERT_EQ(::mkfifo(dir.path("fifo.svg").c_str(), 0600), 0);
  fs::create_symlink("small.svg", dir.path("link.svg"));
  // The limit is inclusive: "<svg/>" has 6 bytes and passes at 6, while 100 bytes are refused at
  // 99.
  EXPECT_EQ(read_regular_file(dir.path("small.svg"), 6), "<svg/>");
  EXPECT_EQ(read_regular_file(dir.path("big.svg"), 99), std::nullopt);
  EXPECT_EQ(read_regular_file(dir.path("fifo.svg"), 1000), std::nullopt);  // must not block
  EXPECT_EQ(read_regular_file(dir.path("link.svg"), 1000), std::nullopt);   // a final link
  EXPECT_EQ(read_regular_file(dir.root(), 1000), std::nullopt);
  EXPECT_EQ(read_regular_file(dir.path("missing"), 1000), std::nullopt);
}

TEST(ConfinedRoot, ListsUtf8Names) {
  TempProject dir({}, false);
  dir.write("b", "");
  dir.write("A", "");
  // The byte 0xff occurs in no valid UTF-8 text, so this name is left out of the listing without
  // making the listing fail.
  dir.write("bad\xff", "");
  auto names = list_directory(dir.root());
  ASSERT_TRUE(names);
  // Sorted first, so the test does not depend on the order in which the names are listed.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"A", "b"}));
  // A folder that cannot be listed gives no value, which differs from an empty list.
  EXPECT_EQ(list_directory(dir.path("none")), std::nullopt);
}

}  // namespace
}  // namespace vesk::util
