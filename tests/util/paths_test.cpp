/*
 * Checks path helpers against fixed answers, the standard library and a real directory tree. The
 * first three tests need only text: relative paths, ordering, and the length of a common prefix.
 * The last one creates files and symbolic links in a temporary directory, because whether a path
 * lies within a root depends on where links lead and on what exists.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::util::is_within_root;
using vesk::util::path_relative_to;

TEST(PathRelativeTo, Table) {
  struct Case {
    const char* path;
    const char* base;
    const char* expected;  // nullptr: nothing
  };
  // For /a/x/y from /a/b/c the shared part is /a, so two steps up leave c and b, and x/y follows.
  // Equal paths give an empty result, which is different from none. A ".." in the base beyond the
  // shared part gives none, as does a relative path with an absolute base.
  const Case cases[] = {
      {"/a/b/c", "/a/b", "c"},  {"/a/b", "/a/b/c", ".."}, {"/a/x/y", "/a/b/c", "../../x/y"},
      {"/a/b", "/a/b", ""},     {"/", "/", ""},           {"/x", "/a/b", "../../x"},
      {"a/b", "/a", nullptr},   {"/a", "b", "/a"},        {"a/b", "a/../c", nullptr},
      {"a/b", "./a", "a/../b"}, {"./a/b", "./a", "b"},    {"a//b/./c/", "a", "b/c"},
      {"b", "a", "../b"},       {"..", "a", "../.."},     {"../x", "..", "x"},
  };
  for (const auto& c : cases) {
    const auto result = path_relative_to(c.path, c.base);
    if (c.expected == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.path << " from " << c.base;
    } else {
      ASSERT_TRUE(result.has_value()) << c.path << " from " << c.base;
      EXPECT_EQ(result->string(), c.expected) << c.path << " from " << c.base;
    }
  }
}

TEST(ComparePathText, OrdersAsPathsCompare) {
  // Separators against bytes below them, repeated and final separators, roots and dots.
  const char* texts[] = {"",      "/",     "//",     "a",      "a/",     "a//",  "a/b",
                         "a//b",  "a/b/",  "a-b",    "a.b",    "a/-",    "ab",   "/a",
                         "//a",   "/a/",   "/a/b",   "/a//b",  "/a-b",   "/a/.", "./a",
                         ".",     "..",    "../a",   "a/../b", "a/./b",  "/a/b//c", "/a/b/c/"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      // The standard compares component by component, so a/b comes before a-b although '-' is a
      // lower byte than '/'.
      const int expected = fs::path(a).compare(fs::path(b));
      const int got = vesk::util::compare_path_text(a, b);
      // Only the sign of a comparison has meaning, so both results are reduced to -1, 0 or 1.
      EXPECT_EQ((expected > 0) - (expected < 0), (got > 0) - (got < 0))
          << '"' << a << "\" against \"" << b << '"';
    }
  }
}

TEST(CommonPrefixLength, FindsTheFirstDifferenceAtEveryPlace) {
  // Across the sizes compared a block and a word at a time.
  const std::string text(1200, 'a');
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string other = text;
    other[at] = 'b';
    ASSERT_EQ(vesk::util::common_prefix_length(text, other), at);
    // When one text is a prefix of the other, the answer is the shorter length, down to 0 for an
    // empty text.
    ASSERT_EQ(vesk::util::common_prefix_length(text.substr(0, at), text), at);
  }
}

TEST(IsWithinRoot, ResolvesThroughTheFileSystem) {
  // The process id keeps test runs at the same time apart; anything left under that name is
  // removed first.
  const fs::path tmp = fs::temp_directory_path() / ("vesk-paths-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp / "root" / "sub");
  fs::create_directories(tmp / "rootX");
  fs::create_directories(tmp / "outside");
  // Each temporary stream closes at the end of its statement, so the files are complete before any
  // check.
  std::ofstream(tmp / "root" / "sub" / "a.py") << "x\n";
  std::ofstream(tmp / "rootX" / "b.py") << "x\n";
  std::ofstream(tmp / "outside" / "c.py") << "x\n";
  // The target comes first and the link second: link.py lies inside the root but leads out,
  // back.py the reverse.
  fs::create_symlink(tmp / "outside" / "c.py", tmp / "root" / "link.py");
  fs::create_symlink(tmp / "root" / "sub" / "a.py", tmp / "outside" / "back.py");

  const fs::path root = tmp / "root";
  EXPECT_TRUE(is_within_root(root, root / "sub" / "a.py"));
  EXPECT_TRUE(is_within_root(root, root));
  EXPECT_TRUE(is_within_root(root, tmp / "outside" / ".." / "root" / "sub"));
  EXPECT_TRUE(is_within_root(root, tmp / "outside" / "back.py"));
  EXPECT_FALSE(is_within_root(root, root / "link.py"));        // leads outside
  EXPECT_FALSE(is_within_root(root, tmp / "rootX" / "b.py"));  // shares only a text prefix
  // A path that does not exist is not within the root, even if its text says so.
  EXPECT_FALSE(is_within_root(root, root / "missing.py"));
  EXPECT_FALSE(is_within_root(tmp / "missing", root));
  // The checks above use EXPECT, which carries on after a failure, so this cleanup is still
  // reached.
  fs::remove_all(tmp);
}

}  // namespace
