/*
 * Exercises the shared JSON reading and writing beneath the summary types, using small types such
 * as TriState, integers, strings and AllocationSite. Failures go through error_of, which turns a
 * read into one comparable string, so the tables pair a text with a message. The nesting tests
 * separate two limits: one on values that are read, and a looser one on undeclared members that
 * are skipped. The last test covers repeated, missing and misspelled record fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/encoding.hpp"

namespace {

namespace json = vesk::util::json;
using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::from_json;
using vesk::semantic::summaries::read_text;
using vesk::semantic::summaries::to_json;

// Gives "ok" for a read that succeeds, so an unexpected success shows up as a plain mismatch with
// the expected message.
template <class T>
std::string error_of(const char* text) {
  auto read = from_json<T>(text);
  return read.ok() ? "ok" : read.error().to_string();
}

TEST(SummaryEncoding, EnumerationForms) {
  EXPECT_EQ(*from_json<TriState>(R"({"Maybe":null})"), TriState::Maybe);
  // Whitespace may surround the value, while other text after it is refused as trailing
  // characters.
  EXPECT_EQ(*from_json<TriState>(" \"Yes\" \r\n\t"), TriState::Yes);
  struct Case {
    const char* text;
    const char* error;
  };
  // An enumerator is a string or a one-key object holding null. For a second key the position
  // stays on the last character before the comma, column 13. Empty text gives column 0, as no
  // character was read.
  const Case cases[] = {
      {R"({"Maybe":null,"Yes":null})", "expected value at line 1 column 13"},
      {R"(["Maybe"])", "expected value at line 1 column 1"},
      {R"(1)", "expected value at line 1 column 1"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"Maybe":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({1:null})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"("maybe")",
       "unknown variant `maybe`, expected one of `No`, `Yes`, `Maybe` at line 1 column 7"},
      {R"("Yes" x)", "trailing characters at line 1 column 7"},
      {R"({"Maybe":null)", "EOF while parsing an object at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<TriState>(c.text), c.error) << c.text;
}

TEST(SummaryEncoding, UnsignedWidths) {
  EXPECT_EQ(*from_json<std::uint8_t>("255"), 255);
  struct Case {
    const char* text;
    const char* error;
  };
  // The number's form decides before its value does: `1e2` equals 100 and would fit, but it is a
  // floating point number and is refused as one.
  const Case cases[] = {
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"null", "invalid type: null, expected u8 at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<std::uint8_t>(c.text), c.error) << c.text;
  // Null is an error for the plain integer above and an empty value for the optional one.
  EXPECT_EQ(*from_json<std::optional<std::uint8_t>>("null"), std::nullopt);
}

TEST(SummaryEncoding, TextsAndLists) {
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow, and
  // the next letter, c, is one.
  const std::string text =
      "a\nb\x01"
      "c\xc3\xa9\x7f\"\\";
  const std::string written = to_json(std::vector<std::string>{text, ""});
  // Control characters, quotes and backslashes are escaped; the two UTF-8 bytes and 0x7f are
  // written as they are.
  EXPECT_EQ(written, "[\"a\\nb\\u0001c\xc3\xa9\x7f\\\"\\\\\",\"\"]");
  EXPECT_EQ(*from_json<std::vector<std::string>>(written), (std::vector<std::string>{text, ""}));
  EXPECT_EQ(to_json(std::vector<std::uint32_t>{}), "[]");
  // A high surrogate needs a second escape after it. Column 9 is the closing quote found in its
  // place.
  EXPECT_EQ(error_of<std::vector<std::string>>(R"(["\ud800"])"),
            "unexpected end of hex escape at line 1 column 9");
  EXPECT_EQ(error_of<std::vector<std::string>>("[\"a\x01\"]"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4");
  EXPECT_EQ(error_of<std::vector<std::string>>(R"(["a",])"), "trailing comma at line 1 column 6");
}

// Reads arrays nested inside each other, however deep.
bool read_nested(json::Reader& r) {
  // The callback runs once per element, so an empty array ends the recursion. No depth is counted
  // here: the limit has to come from the reader.
  return r.read_seq([&] { return read_nested(r); });
}

// A depth of 3 gives `[[[]]]`.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SummaryEncoding, NestingBudget) {
  auto read = [](const std::string& text) {
    auto result = read_text(text, [](json::Reader& r) { return read_nested(r); });
    return result.ok() ? std::string("ok") : result.error().to_string();
  };
  // The deepest accepted nesting is 127 arrays. One more fails on its opening bracket, the 128th
  // character, before any bracket closes.
  EXPECT_EQ(read(nested_arrays(127)), "ok");
  EXPECT_EQ(read(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
}

TEST(SummaryEncoding, SkippedMembers) {
  // An undeclared member is skipped whatever it holds, outside the nesting budget...
  std::string deep = "{\"x\":";
  // Each round opens an array and an object, so 200 rounds make 400 levels, well past the 127
  // allowed for values that are read.
  for (int i = 0; i < 200; ++i) deep += "[{\"k\":";
  deep += "1";
  for (int i = 0; i < 200; ++i) deep += "}]";
  deep += ",\"file\":1,\"start\":2,\"end\":3}";
  auto site = from_json<AllocationSite>(deep);
  ASSERT_TRUE(site.ok()) << site.error().to_string();
  // The declared fields come after the deep member, so this also shows that skipping stops exactly
  // at its end.
  EXPECT_EQ(*site, (AllocationSite{1, 2, 3}));

  // ...but a crafted one nested far deeper is refused, not walked into without end.
  const std::string crafted =
      "{\"x\":" + nested_arrays(100000) + ",\"file\":1,\"start\":2,\"end\":3}";
  auto refused = from_json<AllocationSite>(crafted);
  ASSERT_FALSE(refused.ok());
  // The message is checked without a position, which leaves the exact limit for skipped values
  // open.
  EXPECT_EQ(refused.error().message(), "recursion limit exceeded");

  // Malformed skipped values are still errors.
  EXPECT_EQ(error_of<AllocationSite>(R"({"x":[1,],"file":1,"start":2,"end":3})"),
            "expected value at line 1 column 9");
}

TEST(SummaryEncoding, RecordFieldRules) {
  // Missing optional and null optional read alike; the first missing required field in declared
  // order is named; a repeated field is refused even with an equal value.
  EXPECT_EQ(error_of<AllocationSite>(R"({"end":1})"), "missing field `file` at line 1 column 9");
  // The repeat is refused at the end of its key, column 33, before the second value is read.
  EXPECT_EQ(error_of<AllocationSite>(R"({"file":1,"start":2,"end":3,"end":3})"),
            "duplicate field `end` at line 1 column 33");
  // Names are case-sensitive: `File` is skipped as undeclared, and the lack of `file` is noticed
  // at the closing brace.
  EXPECT_EQ(error_of<AllocationSite>(R"({"File":1,"start":2,"end":3})"),
            "missing field `file` at line 1 column 28");
}

}  // namespace
