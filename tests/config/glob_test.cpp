/*
 * Runs path globs through compile_glob and checks which paths a compiled pattern accepts and the
 * exact text returned when a pattern can't be compiled. The first two tests loop over tables of
 * independent cases, so a new rule is one more row. The last test gives a pattern full of stars a
 * long path that can't match.
 */
#include <gtest/gtest.h>

#include "config/glob.hpp"

namespace vesk::config {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool expected;
};

// With the options off, * and ? may cross a slash, so *.py accepts a/b/c.py and ? accepts a lone
// /. Case counts, and a backslash acts as a separator in pattern and path alike, not as an escape.
// An empty branch beside another is passed over: x{,y} refuses x, while x{} accepts it.
TEST(Glob, MatchesLikeTheMatcherWithEveryOptionOff) {
  const MatchCase cases[] = {
      {"tests/*.py", "tests/unit/test_a.py", true},
      {"*.py", "a/b/c.py", true},
      {"*.py", "a/b/c.pyw", false},
      {"?", "/", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"build/**", "build/x.py", true},
      {"build/**", "build", false},
      {"build/**", "build/a/b/c.py", true},
      {"build", "build/x.py", false},
      {"**/generated/**", "generated/x.py", true},
      {"**/generated/**", "a/b/generated/x.py", true},
      {"**/generated", "generated", true},
      {"**/generated", "a/generated", true},
      {"**/generated", "agenerated", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"a/**/b", "a/xb", false},
      {"**", "anything/at/all.py", true},
      {"**", "", true},
      {"a**b", "a/x/b", true},
      {"**b", "x/yb", true},
      {"Build/**", "build/x.py", false},
      {"[a-c].py", "b.py", true},
      {"[a-c].py", "d.py", false},
      {"[!a-c].py", "d.py", true},
      {"[^a-c].py", "a.py", false},
      {"[!a].py", "/.py", true},
      {"[]].py", "].py", true},
      {"[-a].py", "-.py", true},
      {"[a-].py", "-.py", true},
      {"x{,y}", "xy", true},
      {"x{,y}", "x", false},
      {"x{}", "x", true},
      {"{a,b}/*.py", "b/c.py", true},
      {"{a,b}/*.py", "c/c.py", false},
      {"{a/**,c}", "a/x", true},
      {"{**/a,c}", "x/a", true},
      {"src\\*.py", "src/main.py", true},
      {"src/*.py", "src\\main.py", true},
      {"./src/*.py", "src/main.py", false},
      {"a,b", "a,b", true},
      {"**/**", "x/y", true},
      {"a/**/**", "a/x/y", true},
      {"é?.py", "éü.py", true},
      {"*.py", ".py", true},
  };
  for (const auto& c : cases) {
    auto glob = compile_glob(c.pattern);
    // ASSERT ends the test at the first pattern that fails to compile, because the next line needs
    // a compiled glob. A wrong match only marks its row and the loop goes on.
    ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.path), c.expected) << c.pattern << " vs " << c.path;
  }
}

TEST(Glob, ReportsTheMatcherDescriptionOfABadPattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/[z-a].py", "error parsing glob 'src/[z-a].py': invalid range; 'z' > 'a'"},
      {"src/[ab", "error parsing glob 'src/[ab': unclosed character class; missing ']'"},
      {"a}",
       "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with "
       "'[}]'?)"},
      {"{a,b",
       "error parsing glob '{a,b': unclosed alternate group; missing '}' (maybe escape '{' with "
       "'[{]'?)"},
      {"{a,{b}}", "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
  };
  for (const auto& [pattern, message] : cases) {
    auto glob = compile_glob(pattern);
    ASSERT_FALSE(glob.ok()) << pattern;
    EXPECT_EQ(glob.error(), message);
  }
}

TEST(Glob, ManyStarsStayLinear) {
  auto glob = compile_glob("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.ok());
  // The path holds no b, so a matcher that retried every split of the 20000 letters among the
  // stars would in effect never return.
  EXPECT_FALSE(glob->matches(std::string(20000, 'a')));
}

}  // namespace
}  // namespace vesk::config
