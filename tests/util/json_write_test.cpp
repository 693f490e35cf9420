/*
 * Checks the JSON text that the library writes, in compact, pretty and streamed form, along with
 * string escapes, number forms and object edits. One sample object feeds most of the layout
 * checks. Its compact and pretty texts are pinned as literals first, and the streaming test then
 * rebuilds the same object call by call and compares against those two writers. A change to the
 * sample therefore has to be repeated in the literals and in the streamed calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/json.hpp"

namespace json = vesk::util::json;

namespace {

// Keys go in unsorted at both levels, so insertion order and sorted order give different texts.
// The empty array and empty object are there because the pretty layout keeps them on one line.
json::Value sample() {
  json::Object inner;
  inner.insert_or_assign("value", 3);
  inner.insert_or_assign("threshold", 2.5);
  inner.insert_or_assign("confirmed", true);
  json::Object root;
  root.insert_or_assign("rule_id", "MLC101");
  root.insert_or_assign("evidence", std::move(inner));
  root.insert_or_assign("profiles", json::Array{});
  root.insert_or_assign("empty", json::Object{});
  root.insert_or_assign("list", json::Array{json::Value(1), json::Value(-2), json::Value(nullptr)});
  return root;
}

TEST(JsonWrite, CompactKeepsInsertionOrderOrSortsByByteOrder) {
  EXPECT_EQ(json::to_compact(sample()),
            R"({"rule_id":"MLC101","evidence":{"value":3,"threshold":2.5,"confirmed":true},)"
            R"("profiles":[],"empty":{},"list":[1,-2,null]})");
  // Sorting reaches nested objects too, so "confirmed" moves ahead of "threshold", while array
  // elements keep their order.
  EXPECT_EQ(json::to_compact(sample(), json::KeyOrder::Sorted),
            R"({"empty":{},"evidence":{"confirmed":true,"threshold":2.5,"value":3},)"
            R"("list":[1,-2,null],"profiles":[],"rule_id":"MLC101"})");
  // Byte order, not locale order: upper case before lower case, UTF-8 bytes after ASCII.
  json::Object o;
  // Inserted first but expected last: its lead byte 0xc3 is above 'B' (0x42), 'a' (0x61) and 'b'
  // (0x62).
  o.insert_or_assign("\xc3\xa9", 1);
  o.insert_or_assign("b", 2);
  o.insert_or_assign("B", 3);
  o.insert_or_assign("a", 4);
  EXPECT_EQ(json::to_compact(o, json::KeyOrder::Sorted),
            "{\"B\":3,\"a\":4,\"b\":2,\"\xc3\xa9\":1}");
}

TEST(JsonWrite, PrettyLayout) {
  EXPECT_EQ(json::to_pretty(sample()),
            "{\n"
            "  \"rule_id\": \"MLC101\",\n"
            "  \"evidence\": {\n"
            "    \"value\": 3,\n"
            "    \"threshold\": 2.5,\n"
            "    \"confirmed\": true\n"
            "  },\n"
            "  \"profiles\": [],\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    null\n"
            "  ]\n"
            "}");
  // An empty container or a scalar at the top level gets no line breaks, and no text ends in a
  // line feed.
  EXPECT_EQ(json::to_pretty(json::Array{}), "[]");
  EXPECT_EQ(json::to_pretty(json::Value("x")), "\"x\"");
  EXPECT_EQ(json::to_pretty(json::Array{json::Value(1)}, "\t"), "[\n\t1\n]");
}

TEST(JsonWrite, PrettyTextFillsItsBufferExactly) {
  // The pretty writer sizes its buffer before writing, with one byte to spare for a final line
  // feed: a wrong size shows as other spare capacity.
  json::Object escapes;
  escapes.insert_or_assign("q\"\\\b\t\n\f\r\x01", "\x1f\xc3\xa9 \"x\"");
  // The smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 alone does
  // not fit a signed literal. Both integer extremes take 20 characters.
  escapes.insert_or_assign("numbers", json::Array{json::Value(-9223372036854775807LL - 1),
                                                  json::Value(18446744073709551615ULL),
                                                  json::Value(0.1), json::Value(1e300)});
  escapes.insert_or_assign("nested", json::Array{json::Array{}, json::Object{}, sample()});
  for (const std::string_view indent : {"  ", "\t", ""}) {
    const std::string text = json::to_pretty(escapes, indent, json::KeyOrder::Sorted);
    // The standard lets a string hold more than was reserved, so this equality also depends on how
    // the library allocates.
    EXPECT_EQ(text.capacity(), text.size() + 1) << text;
  }
}

TEST(JsonWrite, StreamingWriterMatchesValueWriter) {
  for (auto layout : {json::Writer::Layout::Compact, json::Writer::Layout::Pretty}) {
    std::string out;
    json::Writer w(out, layout);
    w.begin_object();
    w.key("rule_id").string("MLC101");
    w.key("evidence");
    w.begin_object();
    w.key("value").unsigned_int(3);
    w.key("threshold").floating(2.5);
    w.key("confirmed").boolean(true);
    w.end_object();
    // The array is opened through the result of key() but closed through w, so both must act on
    // the same nesting state.
    w.key("profiles").begin_array();
    w.end_array();
    w.key("empty").value(json::Object{});
    w.key("list").begin_array();
    w.signed_int(1);
    w.signed_int(-2);
    w.null();
    w.end_array();
    w.end_object();
    // The text is read while w is still alive, so the last end_object must have completed it
    // without help from a destructor.
    EXPECT_EQ(out, layout == json::Writer::Layout::Compact ? json::to_compact(sample())
                                                           : json::to_pretty(sample()));
  }
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The entry with a zero byte passes its length, 3, since a string built from the bare literal
  // would stop at that byte and be empty.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"tab\there", "\"tab\\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a/b", "\"a/b\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xac", "\"caf\xc3\xa9 \xf0\x9f\x8e\xac\""},
  };
  for (const Case& c : cases) {
    std::string out;
    json::write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Strings are scanned a word at a time: a byte to escape is found at every offset of a word and
// past it, and bytes that differ from one to escape by one bit or sit above 0x7f are not.
TEST(JsonWrite, StringEscapesAtEveryOffset) {
  // Byte-by-byte model of the escaping rules, to hold against the word scan. The parameter is
  // unsigned because a signed 0x80 would be negative and pass the test for control characters.
  const auto escaped = [](unsigned char c) -> std::string {
    switch (c) {
      case '"': return "\\\"";
      case '\\': return "\\\\";
      case '\b': return "\\b";
      case '\t': return "\\t";
      case '\n': return "\\n";
      case '\f': return "\\f";
      case '\r': return "\\r";
      default: break;
    }
    if (c < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      return std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
    }
    return std::string(1, static_cast<char>(c));
  };
  // 0x23 and 0xa2 are each one bit away from the quote (0x22), and 0x5d and 0xdc from the
  // backslash (0x5c). 0x1f and 0x20 sit on either side of the control limit.
  const unsigned char probes[] = {0x00, 0x01, 0x0a, 0x1f, 0x20, '"',  0x23, 0xa2,
                                  '\\', 0x5d, 0xdc, 0x7f, 0x80, 0xff};
  // With words of eight bytes, these lengths give less than a word, exactly one, one byte over,
  // two words, and two words with seven bytes left.
  for (const std::size_t length : {1U, 7U, 8U, 9U, 16U, 23U}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned char probe : probes) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(probe);
        const std::string expected =
            "\"" + text.substr(0, at) + escaped(probe) + text.substr(at + 1) + "\"";
        std::string out;
        json::write_string(out, text);
        // The unary plus turns the byte into an int, so the message shows its number and not a raw
        // character.
        EXPECT_EQ(out, expected) << "length " << length << " at " << at << " byte " << +probe;
      }
    }
  }
}

TEST(JsonWrite, NumbersKeepTheirKind) {
  // A whole double keeps its ".0", so its text cannot be mistaken for an integer.
  EXPECT_EQ(json::to_compact(json::Value(30.0)), "30.0");
  EXPECT_EQ(json::to_compact(json::Value(1e300)), "1e300");
  EXPECT_EQ(json::to_compact(json::Value(-0.0)), "-0.0");
  // JSON has no spelling for NaN or infinity, so both become null.
  EXPECT_EQ(json::to_compact(json::Value(std::nan(""))), "null");
  EXPECT_EQ(json::to_compact(json::Value(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(json::to_compact(json::Value(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(json::to_compact(json::Value(std::numeric_limits<std::uint64_t>::max())),
            "18446744073709551615");
  // Non-negative signed integers are stored as unsigned, as the reader produces them.
  EXPECT_EQ(json::Value(5).kind(), json::Kind::Unsigned);
  EXPECT_EQ(json::Value(-5).kind(), json::Kind::Signed);
  EXPECT_EQ(json::Value(5), json::Value(5u));
  // Equality looks at the kind as well as the amount, so an integer 5 is not a floating 5.0.
  EXPECT_NE(json::Value(5), json::Value(5.0));
}

TEST(JsonWrite, ObjectReplacesInPlace) {
  json::Object o;
  // Assigning to "a" again changes its value but leaves it ahead of "b". erase reports whether the
  // key was there.
  o.insert_or_assign("a", 1);
  o.insert_or_assign("b", 2);
  o.insert_or_assign("a", 3);
  EXPECT_EQ(json::to_compact(o), R"({"a":3,"b":2})");
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(json::to_compact(o), R"({"b":2})");
}

}  // namespace
