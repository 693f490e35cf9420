// The golden-file check the end-to-end tests share: its diff, and rewriting under the variable.

#include <stdlib.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/e2e.hpp"
#include "support/golden.hpp"

namespace {

using vesk::testing::expect_matches_golden;
using vesk::testing::TempProject;

// Sets or clears VESK_UPDATE_GOLDEN for one scope, whatever the run itself was given.
class UpdateVariable {
 public:
  // Copies the old value into a string before touching the variable, because setenv or unsetenv
  // may invalidate the pointer getenv returned.
  explicit UpdateVariable(const char* value) {
    if (const char* old = ::getenv("VESK_UPDATE_GOLDEN")) saved_ = old;
    if (value) {
      ::setenv("VESK_UPDATE_GOLDEN", value, 1);
    } else {
      ::unsetenv("VESK_UPDATE_GOLDEN");
    }
  }
  // Puts back the saved state: a variable that was set, even to an empty string, is set again, and
  // one that was unset is removed.
  ~UpdateVariable() {
    if (saved_) {
      ::setenv("VESK_UPDATE_GOLDEN", saved_->c_str(), 1);
    } else {
      ::unsetenv("VESK_UPDATE_GOLDEN");
    }
  }
  // A copy would restore the variable a second time, at the end of its own scope.
  UpdateVariable(const UpdateVariable&) = delete;
  UpdateVariable& operator=(const UpdateVariable&) = delete;

 private:
  // Empty means the variable was unset on entry, which differs from holding an empty string.
  std::optional<std::string> saved_;
};

TEST(Golden, DifferencesAreShownReadably) {
  // Without this, a run started with the variable at 1 would rewrite g.txt instead of comparing.
  const UpdateVariable off(nullptr);
  TempProject project({{"g.txt", "one\ntwo\nthree\nfour\nfive\nsix\n"}});
  const auto golden = project.path("g.txt");
  expect_matches_golden(golden, "one\ntwo\nthree\nfour\nfive\nsix\n");
  // Only the changed line and two lines of context around it; escapes made visible.
  EXPECT_NONFATAL_FAILURE(
      expect_matches_golden(golden, "one\ntwo\nthree\n\x1b[1mFOUR\nfive\nsix\n"),
      "first difference at line 4 (- golden, + actual):\n"
      "  two\\n\n  three\\n\n- four\\n\n+ \\x1b[1mFOUR\\n\n  five\\n\n  six\\n\n"
      "(run the test with VESK_UPDATE_GOLDEN=1 to rewrite it)");
  // Only the final newline is missing, so the sixth line differs by its visible `\n` alone.
  EXPECT_NONFATAL_FAILURE(expect_matches_golden(golden, "one\ntwo\nthree\nfour\nfive\nsix"),
                          "  five\\n\n- six\\n\n+ six\n");
  EXPECT_NONFATAL_FAILURE(expect_matches_golden(golden, ""), "line 1 (- golden, + actual):\n- one");
  EXPECT_NONFATAL_FAILURE(expect_matches_golden(project.path("none.txt"), ""),
                          "missing golden file");
  // The failed comparisons above must leave the golden file as it was.
  EXPECT_EQ(project.read("g.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
}

TEST(Golden, UpdateVariableRewritesTheFile) {
  TempProject project({{"g.txt", "old\n"}});
  {
    const UpdateVariable on("1");
    expect_matches_golden(project.path("g.txt"), "new\x1b\n");
    // Neither the file nor its folders exist yet; updating has to create them.
    expect_matches_golden(project.path("sub/dir/created.json"), "{}");
  }
  // The raw escape byte is stored; the visible form belongs to the diff.
  EXPECT_EQ(project.read("g.txt"), "new\x1b\n");
  EXPECT_EQ(project.read("sub/dir/created.json"), "{}");
  // Any other value compares.
  const UpdateVariable other("yes");
  EXPECT_NONFATAL_FAILURE(expect_matches_golden(project.path("g.txt"), "old\n"), "- new\\x1b\\n");
}

}  // namespace
