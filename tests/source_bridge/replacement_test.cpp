// Replacement texts parsed on their own, the literal test, candidates and their IDs, and the
// offsets moved through an edit.

#include <gtest/gtest.h>

#include <string>

#include "source/source_file.hpp"
#include "source_bridge/candidates.hpp"
#include "source_bridge/replacement.hpp"
#include "source_bridge/validate.hpp"
#include "util/hash.hpp"

namespace {

namespace sb = vesk::source_bridge;
namespace json = vesk::util::json;

TEST(Replacement, ParsesOneExpressionAndTestsLiterals) {
  // The results fit a text read between parentheses: the empty text is like (), and a line break
  // inside a tuple is fine. A sign on a number, adjacent strings and the unpacking of a literal
  // dict keep a text literal.
  const char* literals[] = {"3",  "-3",     "+0.5",   "1e-3",          "'a'",  "b'x'",
                            "None", "True", "...",    "2j",            "(1, 2)", "[1, 'a', None]",
                            "{1, 2}", "{'a': 1, 2: [3]}", "()", "-(3)", "(1,\n 2)", "",
                            "{**{1: 2}}", "'a' 'b'"};
  for (const char* text : literals) {
    const auto parsed = sb::parse_replacement(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(sb::is_literal_expression(*parsed->expression)) << text;
  }
  // These parse but aren't literals. One sign is allowed, so -(3) passes above while - - 3
  // doesn't; {**settings} unpacks a name. 1) + (2 parses, as (1) + (2) is one expression.
  const char* expressions[] = {"RED",         "UP",           "np.pi",   "f'{x}'",
                               "1 + 2",       "2 * UP",       "set()",   "[x for x in y]",
                               "(1, x)",      "lambda: 1",    "- - 3",   "not True",
                               "~1",          "{**settings}", "[*xs]",   "1) + (2"};
  for (const char* text : expressions) {
    const auto parsed = sb::parse_replacement(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_FALSE(sb::is_literal_expression(*parsed->expression)) << text;
  }
  // Between parentheses, the text with import os would become three statements, so it isn't one
  // expression.
  for (const char* text : {"1 +", "(", "1)", "x = 1", "1)\nimport os\nx = (2", "1)\n"}) {
    EXPECT_FALSE(sb::parse_replacement(text)) << text;
  }
  EXPECT_TRUE(sb::is_clear_call("Circle(radius=1)"));
  EXPECT_FALSE(sb::is_clear_call("Circle("));
  EXPECT_FALSE(sb::is_clear_call("c.copy"));
}

// A text is spliced in where one argument stood: it must stay exactly one positional argument.
TEST(Replacement, SingleArgument) {
  // The line break after the comment matters: without it the comment would swallow the call's
  // closing parenthesis, which is why 1 # is refused below.
  for (const char* text : {"2", "(1, 2)", "-(3)", "'a' 'b'", "(1,\n 2)", "[1,\n 2]", "1 # c\n",
                           "f(1, 2)", "x if y else z"}) {
    EXPECT_TRUE(sb::is_single_argument(text)) << text;
  }
  // Some of these still give valid code once spliced into f(...), so a syntax check of the result
  // wouldn't catch them: 0)(1 turns into f(0)(1), and 1, 0) # closes the call itself and comments
  // out the rest.
  for (const char* text : {"", " ", "1, 2", "1,", "1, 0) #", "*xs", "**d", "x=1", "1) + (2",
                           "1)\nimport os\nx = (2", "1 #", "0)(1"}) {
    EXPECT_FALSE(sb::is_single_argument(text)) << text;
  }
}

// Deep nesting is refused by the front end's limits, never by running out of stack.
TEST(Replacement, DeepNestingIsRefusedUpFront) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_FALSE(sb::parse_replacement(deep));
  // Unary signs nest without brackets, so a limit on bracket depth alone wouldn't stop them.
  const std::string minus = std::string(100000, '-') + "1";
  EXPECT_FALSE(sb::parse_replacement(minus));
  const std::string shallow = std::string(90, '(') + "1" + std::string(90, ')');
  EXPECT_TRUE(sb::parse_replacement(shallow));
}

TEST(PatchCandidate, IdDigestsExactlyTheEdit) {
  // Offsets are UTF-8 bytes with an exclusive end: the 1 is at 6..7 and the two-byte é at 9..11.
  const auto file = vesk::source::SourceFile::from_bytes(0, "/p", "/p/s.py", "x = f(1, \xC3\xA9)\n");
  // The hash is made up, yet the expected ID contains it: it is taken from the snapshot, not
  // computed from the text.
  const std::vector<vesk::static_facts::RawSourceSnapshot> raw{
      {"x = f(1, \xC3\xA9)\n", "sha256:" + std::string(64, 'b')}};
  const sb::PatchCandidate c = sb::patch_candidate(raw, file, 6, 7, "2", true);
  ASSERT_EQ(c.edits.size(), 1u);
  EXPECT_EQ(c.edits[0].original_text, "1");
  EXPECT_EQ(c.edits[0].path, "s.py");
  EXPECT_EQ(c.confidence, "high");
  // The ID is the SHA-256 of a compact JSON array: version tag, path, raw hash, start, end,
  // original text, replacement. Another order or spacing would change the IDs.
  EXPECT_EQ(c.id, "patch:sb0:" + vesk::util::sha256_hex(
                                     "[\"source-bridge-v0\",\"s.py\",\"sha256:" +
                                     std::string(64, 'b') + "\",6,7,\"1\",\"2\"]"));
  // The confidence is not part of the ID; the range is.
  EXPECT_EQ(sb::patch_candidate(raw, file, 6, 7, "2", false).id, c.id);
  EXPECT_EQ(sb::patch_candidate(raw, file, 6, 7, "2", false).confidence, "medium");
  EXPECT_NE(sb::patch_candidate(raw, file, 6, 6, "2", true).id, c.id);
  // An insertion and a range that splits a character have no original text.
  EXPECT_EQ(sb::patch_candidate(raw, file, 6, 6, ".x", true).edits[0].original_text, "");
  EXPECT_EQ(sb::patch_candidate(raw, file, 10, 11, "2", true).edits[0].original_text, "");
  EXPECT_EQ(sb::patch_candidate(raw, file, 9, 11, "2", true).edits[0].original_text, "\xC3\xA9");
}

TEST(MapOffset, MovesOffsetsThroughTheEdit) {
  // One byte becomes three, so offsets from the end on move by two, while the start itself stays.
  sb::PatchEdit grow;
  grow.start = 10;
  grow.end = 11;
  grow.replacement = "1.5";
  EXPECT_EQ(sb::map_offset(3, grow), 3u);
  EXPECT_EQ(sb::map_offset(10, grow), 10u);
  EXPECT_EQ(sb::map_offset(11, grow), 13u);
  EXPECT_EQ(sb::map_offset(40, grow), 42u);
  // Ten bytes become one, so offsets from the end on drop by nine; those strictly inside have no
  // counterpart and go to 2 + 1 = 3.
  sb::PatchEdit shrink;
  shrink.start = 2;
  shrink.end = 12;
  shrink.replacement = "x";
  EXPECT_EQ(sb::map_offset(5, shrink), 3u);  // inside: to the end of the replacement
  EXPECT_EQ(sb::map_offset(12, shrink), 3u);
  EXPECT_EQ(sb::map_offset(20, shrink), 11u);
  sb::PatchEdit insert;
  // With start equal to end, the rule for the start wins at 8; the ten inserted bytes move 9 to
  // 19.
  insert.start = insert.end = 8;
  insert.replacement = ".shift(UP)";
  EXPECT_EQ(sb::map_offset(8, insert), 8u);  // an anchor ending at the insertion keeps its end
  EXPECT_EQ(sb::map_offset(9, insert), 19u);
  sb::PatchEdit huge;
  huge.start = 0;
  huge.end = 1;
  huge.replacement = "ab";
  // A shift by one would wrap to 0, so the result is capped.
  EXPECT_EQ(sb::map_offset(UINT64_MAX, huge), UINT64_MAX);
}

json::Value frontier(std::string kind, std::vector<std::string> reasons) {
  json::Array list;
  for (auto& r : reasons) {
    json::Object o;
    o.insert_or_assign("kind", r);
    list.push_back(json::Value(std::move(o)));
  }
  json::Object f;
  f.insert_or_assign("kind", std::move(kind));
  f.insert_or_assign("reasons", std::move(list));
  return json::Value(std::move(f));
}

json::Value document_with(json::Array frontiers) {
  json::Object coverage;
  coverage.insert_or_assign("frontiers", std::move(frontiers));
  json::Object document;
  document.insert_or_assign("coverage", std::move(coverage));
  return json::Value(std::move(document));
}

TEST(CompareFrontiers, CountsKeysPerDistinctReason) {
  const json::Value base = document_with({frontier("call-resolution", {"dynamic-call-target"})});
  const json::Value edited = document_with({
      frontier("call-resolution", {"dynamic-call-target"}),
      frontier("call-resolution", {"dynamic-call-target", "dynamic-call-target", "star-args"}),
      frontier("loop", {}),
  });
  // A reason repeated within one frontier counts once, so dynamic-call-target gives 2 and not 3. A
  // frontier without reasons is keyed by its kind alone.
  const auto counts = sb::frontier_kinds(edited);
  EXPECT_EQ(counts, (std::map<std::string, std::uint64_t>{
                        {"call-resolution:dynamic-call-target", 2},
                        {"call-resolution:star-args", 1},
                        {"loop", 1}}));
  // A key is listed when its count rises, even from a non-zero start: dynamic-call-target goes
  // from 1 to 2.
  EXPECT_EQ(json::to_compact(sb::compare_frontiers(base, edited, {}), json::KeyOrder::Sorted),
            R"({"new_frontier_kinds":["call-resolution:dynamic-call-target","call-resolution:star-args","loop"],"status":"decreased"})");
  // The allowance of one covers that rise, so the key drops out; the other two still make the
  // status "decreased".
  EXPECT_EQ(json::to_compact(sb::compare_frontiers(base, edited,
                                                   {{"call-resolution:dynamic-call-target", 1}}),
                             json::KeyOrder::Sorted),
            R"({"new_frontier_kinds":["call-resolution:star-args","loop"],"status":"decreased"})");
  EXPECT_EQ(json::to_compact(sb::compare_frontiers(edited, base, {}), json::KeyOrder::Sorted),
            R"({"new_frontier_kinds":[],"status":"preserved"})");
  // A frontier without a string kind counts as "unknown".
  json::Object odd;
  odd.insert_or_assign("kind", 3);
  EXPECT_EQ(sb::frontier_kinds(document_with({json::Value(std::move(odd))})),
            (std::map<std::string, std::uint64_t>{{"unknown", 1}}));
}

}  // namespace
