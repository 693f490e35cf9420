/*
 * Checks the parts of suppression handling one by one, on hand-made values instead of loaded
 * files. Comment text is split into a kind and items, and items are tested against the accepted
 * rule IDs and families in a separate step. A line range is chosen for a comment, either from
 * statement ranges or from a plain list of lines. A table filled by hand is then asked whether it
 * covers a finding.
 */
#include "reporting/suppressions.hpp"

#include <gtest/gtest.h>

namespace vesk::reporting::suppressions {
namespace {

using Items = std::vector<std::string>;

TEST(SuppressionComment, Grammar) {
  struct Case {
    std::string text;
    CommentKind kind;
    Items items;
  };
  // The marker must be written exactly as "vesk:". Without it the comment is none of the parser's
  // business (None); with it, whatever does not fit the form is Malformed, not ignored. Items are
  // trimmed, empty ones dropped and duplicates kept, and the list ends at the first closing
  // bracket. At least one item must remain, so "[ , ]" is malformed.
  const std::vector<Case> cases = {
      {"# vesk: ignore[MLC101]", CommentKind::Ignore, {"MLC101"}},
      {"#vesk:ignore[MLC101,MLR]", CommentKind::Ignore, {"MLC101", "MLR"}},
      {"# vesk:  ignore  [ MLC101 ,, MLP ]", CommentKind::Ignore, {"MLC101", "MLP"}},
      {"# vesk: ignore[MLC101] known false positive", CommentKind::Ignore, {"MLC101"}},
      {"# vesk: ignore[MLC101] ] [MLR]", CommentKind::Ignore, {"MLC101"}},
      {"# vesk: file-ignore[MLD]", CommentKind::FileIgnore, {"MLD"}},
      {"# vesk:file-ignore [MLC000, MLC000]", CommentKind::FileIgnore, {"MLC000", "MLC000"}},
      {"# noqa: E501 vesk: ignore[MLC101]", CommentKind::Ignore, {"MLC101"}},
      // No-break space and ideographic space are white space too.
      {"# vesk:\xC2\xA0ignore[\xE3\x80\x80MLC101 ]", CommentKind::Ignore, {"MLC101"}},
      {"# vesk: ignore[mlc101]", CommentKind::Ignore, {"mlc101"}},
      {"# vesk: ignore", CommentKind::Malformed, {}},
      {"# vesk: ignore MLC101", CommentKind::Malformed, {}},
      {"# vesk: ignore[MLC101", CommentKind::Malformed, {}},
      {"# vesk: ignore[]", CommentKind::Malformed, {}},
      {"# vesk: ignore[ , ]", CommentKind::Malformed, {}},
      {"# vesk: Ignore[MLC101]", CommentKind::Malformed, {}},
      {"# vesk: ignored[MLC101]", CommentKind::Malformed, {}},
      {"# vesk: file-ignor[MLC101]", CommentKind::Malformed, {}},
      {"# see the vesk: manual", CommentKind::Malformed, {}},
      {"# vesk:", CommentKind::Malformed, {}},
      {"# Vesk: ignore[MLC101]", CommentKind::None, {}},
      {"# VESK: ignore[MLC101]", CommentKind::None, {}},
      {"# just a comment", CommentKind::None, {}},
  };
  for (const auto& c : cases) {
    ParsedComment parsed = parse_comment(c.text);
    // The parser does not judge the items: "mlc101" comes back as Ignore with its item unchanged,
    // and is_accepted_item rejects it later.
    EXPECT_EQ(parsed.kind, c.kind) << c.text;
    EXPECT_EQ(parsed.items, c.items) << c.text;
  }
}

TEST(SuppressionComment, AcceptedItems) {
  // An item is either a whole family of three letters or a full rule ID.
  for (const char* item : {"MLC", "MLR", "MLP", "MLD", "MLC000", "MLC001", "MLP225"}) {
    EXPECT_TRUE(is_accepted_item(item)) << item;
  }
  // Partial prefixes such as ML and MLC1 are refused, and so is lower case. MLC130 has the right
  // form but is still not accepted, so the form alone does not decide.
  for (const char* item : {"ML", "mlc101", "MLC1", "MLX999", "MLC130", "mlc", ""}) {
    EXPECT_FALSE(is_accepted_item(item)) << item;
  }
}

rules::Diagnostic finding(std::string rule, std::uint64_t start_line, std::uint64_t end_line) {
  rules::Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = "a.py";
  d.span = {{start_line, 1}, {end_line, 1}};
  return d;
}

TEST(SuppressionTable, Query) {
  SuppressionTable table;
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.suppresses(finding("MLC101", 1, 1)));
  table.line_selectors[{3, 5}] = {"MLC101"};
  table.line_selectors[{4, 4}] = {"MLR"};
  table.line_selectors[{9, 9}] = {"MLC"};
  struct Case {
    std::string rule;
    std::uint64_t start;
    std::uint64_t end;
    bool suppressed;
  };
  const Case cases[] = {
      {"MLC101", 3, 3, true},  {"MLC101", 5, 7, true}, {"MLC101", 2, 4, false},
      {"MLC101", 6, 6, false}, {"MLR127", 4, 4, true}, {"MLR127", 3, 3, false},
      {"MLC102", 4, 4, false}, {"MLC000", 9, 9, true}, {"MLC001", 9, 9, true},
      {"MLP201", 9, 9, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.suppresses(finding(c.rule, c.start, c.end)), c.suppressed)
        << c.rule << " at " << c.start;
  }
  table.file_selectors = {"MLP201"};
  EXPECT_TRUE(table.suppresses(finding("MLP201", 1, 1)));
  EXPECT_FALSE(table.suppresses(finding("MLP202", 1, 1)));
}

TEST(StatementRanges, IgnoreTargets) {
  // def on lines 1-4 (header ends with "):" on 4), a three-line call 5-7, an if header on 9,
  // a one-line compound with a body that runs on (12-13 under 12-12), and "a; b" on 15 twice.
  StatementRanges ranges(
      {{5, 7}, {1, 4}, {9, 9}, {10, 10}, {12, 12}, {12, 13}, {15, 15}, {15, 15}});
  // Eight ranges go in, out of order, and the repeated 15-15 is kept once, which leaves seven.
  EXPECT_EQ(ranges.ranges().size(), 7u);
  struct Case {
    std::uint64_t line;
    bool own_line;
    std::optional<LineRange> target;
  };
  const Case cases[] = {
      {1, false, LineRange{1, 4}},  // trailing comment on any header line covers the header
      {3, false, LineRange{1, 4}},
      {5, false, LineRange{5, 7}},
      {7, false, LineRange{5, 7}},  // the last line of a multi-line statement
      {6, true, LineRange{5, 7}},   // own line inside brackets: the statement around it
      {8, true, LineRange{9, 9}},   // own line above: the next statement
      {8, false, LineRange{8, 8}},  // trailing on a line that belongs to no statement (else:)
      {11, true, LineRange{12, 12}},
      {12, false, LineRange{12, 12}},  // innermost: same first line, smaller last line
      {13, false, LineRange{12, 13}},
      {15, false, LineRange{15, 15}},
      {16, true, std::nullopt},  // below the last statement: no target
      {16, false, LineRange{16, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ranges.ignore_target(c.line, c.own_line), c.target)
        << "line " << c.line << (c.own_line ? " own" : " trailing");
  }
  // With no statements at all, an own-line comment has no target, while a trailing one still
  // covers its own line.
  EXPECT_EQ(StatementRanges({}).ignore_target(3, true), std::nullopt);
  EXPECT_EQ(StatementRanges({}).ignore_target(3, false), (LineRange{3, 3}));
}

TEST(StatementRanges, OverlapReachingFarBack) {
  // A long statement (1-50) overlapped by a later short one that starts inside it.
  StatementRanges ranges({{1, 50}, {2, 2}, {3, 3}, {4, 4}});
  EXPECT_EQ(ranges.ignore_target(40, false), (LineRange{1, 50}));
  EXPECT_EQ(ranges.ignore_target(3, false), (LineRange{3, 3}));
}

TEST(IgnoreTargetWithoutTree, NextSignificantLine) {
  const std::vector<std::uint64_t> lines = {1, 2, 5, 9};
  // The next line must be strictly later: 2 is itself in the list, yet the target is 5.
  EXPECT_EQ(ignore_target_without_tree(lines, 2, true), (LineRange{5, 5}));
  EXPECT_EQ(ignore_target_without_tree(lines, 3, true), (LineRange{5, 5}));
  EXPECT_EQ(ignore_target_without_tree(lines, 9, true), std::nullopt);
  // A trailing comment takes its own line, even the last one, where an own-line comment finds
  // nothing.
  EXPECT_EQ(ignore_target_without_tree(lines, 9, false), (LineRange{9, 9}));
}

}  // namespace
}  // namespace vesk::reporting::suppressions
