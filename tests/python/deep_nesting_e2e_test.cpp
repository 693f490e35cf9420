// Deep but valid Python, as deep as CPython 3.12 itself parses, through the real binary: no
// false MLC000, and the stages after parsing survive the deepest trees the parser accepts.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

// Reserves the full length first, so the thousands of appends do not reallocate. Zero repetitions
// give an empty string.
std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The longest chains CPython 3.12 parses (longer ones fail there with "maximum recursion depth
// exceeded during ast construction" or "Parser stack overflowed"), kept within the token limit
// of one logical line.
std::vector<std::pair<std::string, std::string>> deepest_valid_files() {
  // Counts differ because one link can cost more than one level: `.b()` is an attribute and a
  // call, so 1495 links nest 2990 deep, close to the 2991 of `.b`. `scene.py` combines several
  // deep chains in one scene class, to carry the depth beyond the parser. The nine Python files
  // here are the "9/9" expected below, so adding one means changing that text.
  return {
      {"pyproject.toml", "[tool.vesk]\n"},
      {"elif_chain.py",
       "if a:\n    pass\n" + repeat("elif a:\n    pass\n", 2991) + "else:\n    pass\n"},
      {"operator_chain.py", "x = a" + repeat(" + a", 2991) + "\n"},
      {"attribute_chain.py", "x = a" + repeat(".b", 2991) + "\n"},
      {"call_chain.py", "x = a" + repeat(".b()", 1495) + "\n"},
      {"subscript_chain.py", "x = a" + repeat("[0]", 2700) + "\n"},
      {"power_chain.py", "x = a" + repeat(" ** a", 2984) + "\n"},
      {"lambda_chain.py", "x = " + repeat("lambda: ", 2984) + "a\n"},
      {"conditional_chain.py", "x = " + repeat("a if b else ", 2000) + "c\n"},
      {"scene.py",
       "from manim import *\n\n\nclass Deep(Scene):\n    def construct(self):\n"
       "        n = 1" +
           repeat(" + 1", 2985) + "\n        c = Circle()" + repeat(".shift(UP)", 1490) +
           "\n        if n > 1:\n            self.play(Create(c))\n" +
           repeat("        elif n > 2:\n            self.play(FadeIn(c))\n", 2985) +
           "        self.wait(1)\n"},
  };
}

TEST(DeepNestingE2e, DeepestValidInputIsAnalyzed) {
  TempProject project;
  for (const auto& [path, text] : deepest_valid_files()) project.write(path, text);
  const auto check = run_vesk({"check", "--format", "concise"}, {.cwd = project.root()});
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.exit_code, 0);
  const auto json = run_vesk({"check", "--format", "json", "--no-cache", "--analysis-summary"},
                             {.cwd = project.root()});
  // The excerpt is capped, since a failure on such input could print a huge report.
  EXPECT_EQ(json.out.find("MLC000"), std::string::npos) << json.out.substr(0, 2000);
  // The summary is read from stderr, apart from the JSON findings on stdout.
  EXPECT_NE(json.err.find("9/9 files parsed"), std::string::npos) << json.err;
  EXPECT_EQ(json.exit_code, 0);
  const auto coverage = run_vesk({"coverage", "--format", "json"}, {.cwd = project.root()});
  // The searched text includes the space after the colon, so it has to follow the JSON writer's
  // spacing.
  EXPECT_EQ(coverage.out.find("\"parsed\": false"), std::string::npos) << coverage.out;
  EXPECT_EQ(coverage.exit_code, 0);
}

TEST(DeepNestingE2e, DeeperInputIsACleanSyntaxError) {
  TempProject project({{"pyproject.toml", "[tool.vesk]\n"},
                       {"elif_chain.py", "if a:\n    pass\n" + repeat("elif a:\n    pass\n", 2998)},
                       {"operator_chain.py", "x = a" + repeat(" + a", 2998) + "\n"}});
  const auto r = run_vesk({"check", "--format", "concise"}, {.cwd = project.root()});
  EXPECT_EQ(r.out,
            "elif_chain.py:5997:6: MLC000 error syntax error: too many nested expressions or "
            "blocks (more than 3000 levels)\n"
            "operator_chain.py:1:5: MLC000 error syntax error: too many nested expressions or "
            "blocks (more than 3000 levels)\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
