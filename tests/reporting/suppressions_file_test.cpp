/*
 * Feeds Python snippets to the suppression parser and checks two results: the table of line ranges
 * and selectors, and the findings raised about the comments themselves. Text goes through load,
 * which gives a module tree only if it parses, and then to parse_suppressions. With a tree, a
 * comment targets a statement or the header of a compound one; without a tree, targets come from
 * lines alone. The table is compared directly or queried with findings built by at_line. One test
 * calls the range collection on its own. The numbers beside the snippet lines are the line numbers
 * the expectations use.
 */
#include <gtest/gtest.h>

#include "reporting/suppressions.hpp"
#include "source/source_file.hpp"

namespace vesk::reporting::suppressions {
namespace {

// The root is /project, so the file's findings carry the relative path pkg/a.py, the same path
// that at_line uses.
source::SourceFile load(std::string_view text) {
  return source::SourceFile::from_bytes(0, "/project", "/project/pkg/a.py", text);
}

// An end_line of 0 stands for a finding on one line. This cannot clash with a real value because
// lines count from 1.
rules::Diagnostic at_line(std::string rule, std::uint64_t line, std::uint64_t end_line = 0) {
  rules::Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = "pkg/a.py";
  d.span = {{line, 1}, {end_line == 0 ? line : end_line, 1}};
  return d;
}

// Keeps the order of the diagnostics, so a comparison with a list also checks the order in which
// they were raised.
std::vector<std::string> messages(const FileSuppressions& parsed) {
  std::vector<std::string> out;
  for (const auto& d : parsed.diagnostics) out.push_back(d.message);
  return out;
}

TEST(ParseSuppressions, StatementTargets) {
  const std::string text =
      "import manim  # vesk: ignore[MLC101]\n"  // 1
      "call(\n"                                 // 2
      "    a,  # vesk: ignore[MLC102]\n"        // 3  inside the brackets of 2-4
      "    b)\n"                                // 4
      "\n"                                      // 5
      "# vesk: ignore[MLC103]\n"                // 6  own line: targets the def header
      "\n"                                      // 7
      "# unrelated\n"                           // 8
      "def f(\n"                                // 9
      "    x,\n"                                // 10
      "):  # vesk: ignore[MLC104]\n"            // 11
      "    if x:\n"                             // 12
      "        pass\n"                          // 13
      "    else:  # vesk: ignore[MLC105]\n"     // 14 a line of no statement
      "        y = 1; z = 2\n"                  // 15
      "    try:\n"                              // 16
      "        pass\n"                          // 17
      "    # vesk: ignore[MLC106]\n"            // 18 own line above except: handler body
      "    except E:\n"                         // 19
      "        w = (1,\n"                       // 20
      "             2)\n"                       // 21
      "# vesk: ignore[MLC107]\n";               // 22 below the last statement
  // The tree must exist here, or the parser would choose targets by line and the ranges below
  // would not apply.
  const auto file = load(text);
  ASSERT_TRUE(file.module.has_value());
  const FileSuppressions parsed = parse_suppressions(file);
  // GoogleTest evaluates the streamed message only when the expectation fails, so the index 0 is
  // not reached with an empty list.
  EXPECT_TRUE(parsed.diagnostics.empty()) << messages(parsed)[0];
  const std::map<LineRange, std::vector<std::string>> expected = {
      {{1, 1}, {"MLC101"}},   {{2, 4}, {"MLC102"}},   {{9, 11}, {"MLC103", "MLC104"}},
      {{14, 14}, {"MLC105"}}, {{20, 21}, {"MLC106"}},
  };
  EXPECT_EQ(parsed.table.line_selectors, expected);

  struct Case {
    std::string rule;
    std::uint64_t line;
    bool suppressed;
  };
  const Case cases[] = {
      {"MLC102", 4, true},  {"MLC102", 2, true},   {"MLC103", 9, true},
      {"MLC103", 11, true}, {"MLC103", 13, false},  // the body of the definition is not covered
      {"MLC104", 10, true}, {"MLC105", 14, true},  {"MLC105", 15, false},
      {"MLC106", 21, true}, {"MLC106", 19, false}, {"MLC107", 22, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed.table.suppresses(at_line(c.rule, c.line)), c.suppressed)
        << c.rule << " line " << c.line;
  }
  // A finding that starts before a covered range and ends in it is not covered.
  EXPECT_FALSE(parsed.table.suppresses(at_line("MLC102", 1, 3)));
}

TEST(ParseSuppressions, CompoundHeaderRanges) {
  const std::string text =
      "class A(\n"                     // 1
      "    Base,\n"                    // 2
      "):\n"                           // 3
      "    x = {1: 2}\n"               // 4 the dict's colon is inside brackets
      "for i in range(3): print(i)\n"  // 5
      "while f(lambda: 1):\n"          // 6 lambda colon inside the call
      "    pass\n"                     // 7
      "with a as b, \\\n"              // 8 continuation line
      "     c:\n"                      // 9
      "    match b:\n"                 // 10
      "        case 1:\n"              // 11
      "            pass\n";            // 12
  const auto file = load(text);
  ASSERT_TRUE(file.module.has_value());
  std::vector<LineRange> ranges;
  // The ranges are appended to the vector. A compound statement's range stops at the colon that
  // ends its header, so colons inside brackets, as in the dict on 4 or the lambda on 6, must not
  // count.
  statement_line_ranges(file, file.module->module()->body, depth_zero_colons(file), ranges);
  // Sorting makes the comparison independent of the order in which nested statements are visited.
  std::sort(ranges.begin(), ranges.end());
  const std::vector<LineRange> expected = {{1, 3}, {4, 4}, {5, 5},   {5, 5},  {6, 6},
                                           {7, 7}, {8, 9}, {10, 10}, {12, 12}};
  EXPECT_EQ(ranges, expected);
}

TEST(ParseSuppressions, Mlc001Findings) {
  const std::string text =
      "x = 1  # vesk: ignore[MLC101, MLX999, mlc102]\n"   // 1
      "# vesk: ignore\n"                                  // 2
      "# vesk: ignore[ , ]\n"                             // 3
      "# see the vesk: manual\n"                          // 4
      "# Vesk: ignore[nothing]\n"                         // 5 not a suppression comment
      "# vesk: file-ignore[MLX1]\n"                       // 6 outside the header, items unchecked
      "y = 2  # vesk: ignore[ML] trailing text [MLC]\n";  // 7
  const auto file = load(text);
  const FileSuppressions parsed = parse_suppressions(file);
  const std::vector<std::string> expected = {
      "unknown rule ID in suppression: MLX999", "unknown rule ID in suppression: mlc102",
      std::string(kMalformedMessage),           std::string(kMalformedMessage),
      std::string(kMalformedMessage),           std::string(kFileIgnoreOutsideHeaderMessage),
      "unknown rule ID in suppression: ML",
  };
  EXPECT_EQ(messages(parsed), expected);
  // The known item of a comment with unknown ones still takes effect.
  EXPECT_TRUE(parsed.table.suppresses(at_line("MLC101", 1)));
  EXPECT_EQ(parsed.table.line_selectors.size(), 1u);

  // Every finding spans its whole comment and has the fixed fields.
  const rules::Diagnostic& first = parsed.diagnostics[0];
  EXPECT_EQ(first.rule_id, "MLC001");
  EXPECT_EQ(first.severity, rules::Severity::Warning);
  EXPECT_EQ(first.confidence, rules::Confidence::Certain);
  EXPECT_EQ(first.path, "pkg/a.py");
  // The comment starts at column 8 and has 38 characters, so the exclusive end column is 46. Both
  // unknown items are inside this one span.
  EXPECT_EQ(first.span, (source::SourceSpan{{1, 8}, {1, 46}}));
  EXPECT_EQ(first.explanation, std::string(kExplanation));
  EXPECT_TRUE(first.evidence.empty());
  EXPECT_TRUE(first.applicable_profiles.empty());
  EXPECT_FALSE(first.fix.has_value());
}

TEST(ParseSuppressions, FileHeader) {
  struct Case {
    std::string text;
    std::uint64_t header_end;
    bool accepted;  // the file-ignore comment in the text
  };
  // The header ends on the line before the first statement, or on the last line of a docstring if
  // there is one. In the third case the docstring ends on 1, so a comment on 2 is already too
  // late, even though the import comes later. An end of 0 means that no line qualifies, and
  // UINT64_MAX that every line does.
  const std::vector<Case> cases = {
      {"#!/usr/bin/env python\n# vesk: file-ignore[MLC]\nimport a\n", 2, true},
      {"\"\"\"Doc\nstring.\"\"\"  # vesk: file-ignore[MLC]\nimport a\n", 2, true},
      {"\"\"\"Doc.\"\"\"\n# vesk: file-ignore[MLC]\nimport a\n", 1, false},
      {"import a\n# vesk: file-ignore[MLX999]\n", 0, false},
      {"f\"doc\"\n# vesk: file-ignore[MLC]\n", 0, false},  // an f-string is no docstring
      {"b\"doc\"\n# vesk: file-ignore[MLC]\n", 0, false},
      {"# vesk: file-ignore[MLC]\n", UINT64_MAX, true},  // no statement at all
      {"def f(:\n    pass\n# vesk: file-ignore[MLC000]\n", UINT64_MAX, true},  // no tree
  };
  for (const auto& c : cases) {
    const auto file = load(c.text);
    EXPECT_EQ(header_end_line(file), c.header_end) << c.text;
    const FileSuppressions parsed = parse_suppressions(file);
    EXPECT_EQ(parsed.table.file_selectors.empty(), !c.accepted) << c.text;
    if (!c.accepted) {
      // Exactly one finding is expected even for the text with MLX999: outside the header only the
      // place is reported, not the unknown item.
      ASSERT_EQ(parsed.diagnostics.size(), 1u) << c.text;
      EXPECT_EQ(parsed.diagnostics[0].message, kFileIgnoreOutsideHeaderMessage) << c.text;
    }
  }
}

TEST(ParseSuppressions, FileWithoutTree) {
  const std::string text =
      "x = (\n"                       // 1
      "# vesk: ignore[MLC000]\n"      // 2 own line: the next line with a significant token
      "\n"                            // 3
      "  1 +\n"                       // 4
      "y = 2  # vesk: ignore[MLR]\n"  // 5
      "# vesk: ignore[MLP]\n";        // 6 nothing follows
  const auto file = load(text);
  // The open parenthesis is never closed, so there is no tree and the fallback by lines is used.
  ASSERT_FALSE(file.module.has_value());
  const FileSuppressions parsed = parse_suppressions(file);
  EXPECT_TRUE(parsed.diagnostics.empty());
  const std::map<LineRange, std::vector<std::string>> expected = {{{4, 4}, {"MLC000"}},
                                                                  {{5, 5}, {"MLR"}}};
  EXPECT_EQ(parsed.table.line_selectors, expected);

  // An unreadable file has no comments and an empty table.
  const auto missing = source::SourceFile::unanalyzable(0, "/project", "/project/b.py", "gone");
  const FileSuppressions none = parse_suppressions(missing);
  EXPECT_TRUE(none.table.empty());
  EXPECT_TRUE(none.diagnostics.empty());
}

}  // namespace
}  // namespace vesk::reporting::suppressions
