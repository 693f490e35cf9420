#include "reporting/fixes.hpp"

#include <gtest/gtest.h>

#include "source/lines.hpp"

namespace vesk::reporting::fixes {
namespace {

struct File {
  File(std::string path, std::string text)
      : path(std::move(path)),
        text(std::move(text)),
        line_starts(source::build_line_starts(this->text)) {}
  FixSource view() const { return {path, text, line_starts, {}}; }
  std::string path;
  std::string text;
  std::vector<std::uint32_t> line_starts;
};

rules::TextEdit edit(std::string path, std::uint64_t l1, std::uint64_t c1, std::uint64_t l2,
                     std::uint64_t c2, std::string replacement = "") {
  return {std::move(path), {{l1, c1}, {l2, c2}}, std::move(replacement)};
}

TEST(ResolveEdit, Positions) {
  // Line 1 "ab\r\n" has 4 characters, line 2 "cé\n" 3, line 3 is the empty line after the last
  // break.
  File file("a.py", "ab\r\nc\xC3\xA9\n");
  std::vector<FixSource> sources = {file.view()};
  struct Case {
    rules::TextEdit edit;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> offsets;
  };
  const std::vector<Case> cases = {
      {edit("a.py", 1, 1, 1, 3), std::pair<std::uint64_t, std::uint64_t>{0, 2}},
      {edit("a.py", 1, 5, 2, 1),
       std::pair<std::uint64_t, std::uint64_t>{4, 4}},  // one past the break
      {edit("a.py", 2, 3, 2, 4), std::pair<std::uint64_t, std::uint64_t>{6, 7}},  // é counts once
      {edit("a.py", 3, 1, 3, 1), std::pair<std::uint64_t, std::uint64_t>{7, 7}},
      {edit("a.py", 1, 6, 1, 6), std::nullopt},  // two past the break
      {edit("a.py", 2, 5, 2, 5), std::nullopt},
      {edit("a.py", 4, 1, 4, 1), std::nullopt},  // past the line table
      {edit("a.py", 0, 0, 1, 1), std::nullopt},
      {edit("a.py", 1, 0, 1, 1), std::nullopt},
      {edit("a.py", 2, 1, 1, 1), std::nullopt},  // end before start
      {edit("b.py", 1, 1, 1, 1), std::nullopt},  // no such file
  };
  for (const auto& c : cases) {
    auto r = resolve_edit(c.edit, sources);
    ASSERT_EQ(r.has_value(), c.offsets.has_value())
        << c.edit.span.start.line << ":" << c.edit.span.start.column;
    if (r) {
      EXPECT_EQ(std::pair(r->start, r->end), *c.offsets);
    }
  }
}

rules::Diagnostic with_fix(rules::Applicability applicability, std::vector<rules::TextEdit> edits) {
  rules::Diagnostic d;
  d.rule_id = "MLC113";
  d.path = "a.py";
  d.fix = rules::Fix{applicability, "fix it", std::move(edits)};
  return d;
}

constexpr auto kSafe = rules::Applicability::Safe;
constexpr auto kUnsafe = rules::Applicability::Unsafe;

TEST(SelectFixes, CountsAndWinners) {
  File a("a.py", "0123456789\n");
  File b("b.py", "xyz\n");
  std::vector<FixSource> sources = {a.view(), b.view()};
  rules::Diagnostic no_fix;
  std::vector<rules::Diagnostic> diagnostics = {
      with_fix(kSafe, {edit("a.py", 1, 3, 1, 6, "A")}),    // 0: accepted [2,5)
      no_fix,                                              // carries no fix: no ordinal
      with_fix(kSafe, {edit("a.py", 1, 5, 1, 8, "B")}),    // 1: overlaps 0
      with_fix(kSafe, {edit("a.py", 1, 6, 1, 7, "C")}),    // 2: touches 0: accepted
      with_fix(kUnsafe, {edit("a.py", 1, 9, 1, 9, "D")}),  // 3: unsafe
      with_fix(kSafe, {}),                                 // 4: no edits
      with_fix(kSafe,
               {edit("b.py", 1, 1, 1, 1, "E"), edit("a.py", 9, 1, 9, 1)}),  // 5: unresolvable
      with_fix(kSafe,
               {edit("b.py", 1, 1, 1, 3), edit("b.py", 1, 2, 1, 2, "F")}),  // 6: self-overlap
      with_fix(kSafe, {edit("a.py", 1, 4, 1, 4, "G")}),  // 7: insertion strictly inside 0
      with_fix(kSafe, {edit("b.py", 1, 2, 1, 2, "H"), edit("a.py", 1, 1, 1, 1, "I")}),  // 8
      with_fix(kSafe, {edit("b.py", 1, 2, 1, 2, "J")}),  // 9: insertion at the same point
  };
  FixSelection s = select_fixes(diagnostics, sources, false);
  EXPECT_EQ(s.accepted, (std::set<std::size_t>{0, 2, 8, 9}));
  EXPECT_EQ(s.skipped_unsafe, 1u);
  EXPECT_EQ(s.skipped_unresolvable, 2u);
  EXPECT_EQ(s.skipped_overlapping, 3u);
  ASSERT_EQ(s.edits.size(), 2u);
  EXPECT_EQ(s.edits[FileKey("a.py", "")].size(), 3u);
  EXPECT_EQ(s.edits[FileKey("b.py", "")].size(), 2u);

  FixSelection with_unsafe = select_fixes(diagnostics, sources, true);
  EXPECT_EQ(with_unsafe.skipped_unsafe, 0u);
  EXPECT_TRUE(with_unsafe.accepted.contains(3));

  EXPECT_EQ(select_fixes({}, sources, true).accepted.size(), 0u);
}

// Two names that are not UTF-8 and differ only in bytes shown as U+FFFD share a display path: an
// edit goes to its finding's own file, and an edit of no finding's file to neither.
TEST(SelectFixes, FilesSharingADisplayPathAreToldApart) {
  const std::string shown = "sc\xEF\xBF\xBDne.py";
  File e8(shown, "x = 1\n");
  File e9(shown, "y = 1\n");
  std::vector<FixSource> sources = {e8.view(), e9.view()};
  sources[0].byte_path = "sc\xE8ne.py";
  sources[1].byte_path = "sc\xE9ne.py";
  rules::Diagnostic d = with_fix(kSafe, {edit(shown, 1, 1, 1, 2, "z")});
  d.path = shown;
  d.byte_path = "sc\xE9ne.py";
  FixSelection s = select_fixes(std::vector{d}, sources, false);
  ASSERT_EQ(s.edits.size(), 1u);
  EXPECT_EQ(s.edits.begin()->first, (FileKey{shown, "sc\xE9ne.py"}));
  EXPECT_FALSE(resolve_edit(edit(shown, 1, 1, 1, 2), sources).has_value());
}

std::string apply(std::string_view text, std::vector<ResolvedEdit> edits) {
  sort_edits(edits);
  return apply_edits(text, edits);
}

ResolvedEdit at(std::uint64_t start, std::uint64_t end, std::string replacement,
                std::size_t ordinal) {
  return {"a.py", std::move(replacement), ordinal, start, end, ""};
}

TEST(ApplyEdits, OrderAndCharacters) {
  // Applied from last to first; insertions at one point keep acceptance order.
  EXPECT_EQ(
      apply("abcdef", {at(4, 6, "XY", 0), at(1, 1, "1", 1), at(1, 1, "2", 2), at(0, 1, "", 3)}),
      "12bcdXY");
  // Character offsets across multi-byte characters.
  EXPECT_EQ(apply("\xC3\xA9t\xC3\xA9\n", {at(1, 2, "T", 0), at(3, 3, "!", 1)}),
            "\xC3\xA9T\xC3\xA9!\n");
  // An offset past the end is the end.
  EXPECT_EQ(apply("ab", {at(2, 9, "c", 0)}), "abc");
  EXPECT_EQ(apply("same", {at(0, 4, "same", 0)}), "same");
}

}  // namespace
}  // namespace vesk::reporting::fixes
