/*
 * Checks the JSON form of source positions and spans in both directions. Writing goes through a
 * json::Writer that appends to a string, with line before column and start before end; reading
 * goes through json::read_document, which hands a Reader to the deserialize function. Reading is
 * more lenient than writing: it takes members in either order, skips unknown ones and accepts
 * positional arrays, but missing or repeated fields are errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/span.hpp"
#include "util/json.hpp"

namespace {

using vesk::source::SourcePosition;
using vesk::source::SourceSpan;
namespace json = vesk::util::json;

TEST(SpanJson, Writes) {
  std::string compact;
  json::Writer writer(compact);
  SourceSpan{{3, 5}, {4, 1}}.serialize(writer);
  EXPECT_EQ(compact, R"({"start":{"line":3,"column":5},"end":{"line":4,"column":1}})");

  std::string pretty;
  json::Writer pretty_writer(pretty, json::Writer::Layout::Pretty);
  SourcePosition{2, 4}.serialize(pretty_writer);
  EXPECT_EQ(pretty, "{\n  \"line\": 2,\n  \"column\": 4\n}");
}

TEST(SpanJson, ReadsPositions) {
  struct Case {
    const char* text;
    std::uint64_t line, column;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"line": 2, "column": 4})", 2, 4, nullptr},
      {R"({"column": 4, "line": 2, "extra": true})", 2, 4, nullptr},
      {"[2, 4]", 2, 4, nullptr},
      {"[18446744073709551615, 1]", 18446744073709551615ull, 1, nullptr},
      {R"({"line": 2})", 0, 0, "missing field `column`"},
      {R"({"line": 2, "line": 3, "column": 1})", 0, 0, "duplicate field `line`"},
      {"[2]", 0, 0, "invalid length 1, expected struct SourcePosition with 2 elements"},
      {R"({"line": -1, "column": 1})", 0, 0, nullptr},
      {R"({"line": 1.5, "column": 1})", 0, 0, nullptr},
      {"7", 0, 0, "invalid type: integer `7`, expected struct SourcePosition"},
  };
  for (const auto& c : cases) {
    SourcePosition position{0, 0};
    auto result = json::read_document(
        c.text, [&](json::Reader& r) { return SourcePosition::deserialize(r, position); });
    const bool expect_ok = c.error == nullptr && c.line != 0;
    EXPECT_EQ(result.ok(), expect_ok) << c.text;
    if (expect_ok) {
      EXPECT_EQ(position, (SourcePosition{c.line, c.column})) << c.text;
    } else if (c.error != nullptr && !result.ok()) {
      EXPECT_EQ(result.error().message(), c.error) << c.text;
    }
  }
}

TEST(SpanJson, RoundTripsSpans) {
  const SourceSpan span{{10, 2}, {10, 9}};
  std::string text;
  json::Writer writer(text);
  span.serialize(writer);
  SourceSpan back;
  ASSERT_TRUE(json::read_document(text, [&](json::Reader& r) {
                return SourceSpan::deserialize(r, back);
              }).ok());
  EXPECT_EQ(back, span);

  SourceSpan from_array;
  // The array and object forms may be mixed: the span and its start are positional here, while its
  // end is an object with its members reversed.
  ASSERT_TRUE(json::read_document("[[1, 2], {\"column\": 4, \"line\": 3}]", [&](json::Reader& r) {
                return SourceSpan::deserialize(r, from_array);
              }).ok());
  EXPECT_EQ(from_array, (SourceSpan{{1, 2}, {3, 4}}));

  SourceSpan partial;
  auto missing =
      json::read_document(R"({"start": {"line": 1, "column": 1}})",
                          [&](json::Reader& r) { return SourceSpan::deserialize(r, partial); });
  // A valid start is not enough; the span fails as a whole when end is absent.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `end`");
}

}  // namespace
