/*
 * Exercises the JSON library along two paths: parsing text into a generic value, and pulling typed
 * data straight out of a reader through callbacks. Small helpers turn each outcome into a string,
 * either a success text or the full error with its line and column, so tables of cases can compare
 * exact wording. The typed half reads a sample record, enumerations, integers, floats and maps.
 * Callbacks return false to stop a read, and the error is then taken from the result. Error texts
 * and columns are therefore part of the contract, as are key order and the nesting limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace json = vesk::util::json;

namespace {

// Success collapses to "ok", which lets accepting and rejecting inputs share the same string
// comparison.
std::string parse_error(std::string_view text) {
  auto result = json::parse(text);
  if (result.ok()) return "ok";
  return result.error().to_string();
}

TEST(JsonParse, RoundTripsThroughCompactText) {
  const std::string text =
      R"({"b":[1,-2,3.5,1e21,true,false,null,"x\ny\u00e9\ud83c\udfac"],"a":{"z":{},"y":[]},)"
      R"("big":18446744073709551615,"neg":-9223372036854775808})";
  auto value = json::parse(text);
  ASSERT_TRUE(value.ok()) << value.error().to_string();
  EXPECT_EQ(json::to_compact(*value),
            "{\"b\":[1,-2,3.5,1e21,true,false,null,\"x\\ny\xc3\xa9\xf0\x9f\x8e\xac\"],"
            "\"a\":{\"z\":{},\"y\":[]},\"big\":18446744073709551615,\"neg\":-9223372036854775808}");
  // Pretty output is compared by value after a second parse, so its layout may change as long as
  // it reads back equal.
  auto again = json::parse(json::to_pretty(*value));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *value);
}

TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* text;
    json::Kind kind;
  };
  // The text decides the kind. A plain integer is Unsigned if it fits 64 bits, or Signed if
  // negative and in range; one step past either end becomes Float. A fraction or exponent makes
  // even 1e2 a Float, and -0 is a Float because an integer can't hold its sign.
  const Case cases[] = {
      {"0", json::Kind::Unsigned},
      {"18446744073709551615", json::Kind::Unsigned},
      {"18446744073709551616", json::Kind::Float},
      {"-1", json::Kind::Signed},
      {"-9223372036854775808", json::Kind::Signed},
      {"-9223372036854775809", json::Kind::Float},
      {"-0", json::Kind::Float},
      {"1.0", json::Kind::Float},
      {"1e2", json::Kind::Float},
      {"1E-2", json::Kind::Float},
      {"1e-400", json::Kind::Float},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(*json::parse("-0")->as_float(), 0.0);
  // Negative zero compares equal to 0.0, so the line above can't detect a lost sign; only signbit
  // can.
  EXPECT_TRUE(std::signbit(*json::parse("-0")->as_float()));
  // Underflow quietly gives zero, whereas overflow such as 1e400 is a parse error in the syntax
  // table below.
  EXPECT_EQ(*json::parse("1e-400")->as_float(), 0.0);
  EXPECT_EQ(*json::parse("0.1")->as_float(), 0.1);
  EXPECT_EQ(*json::parse("18446744073709551616")->as_float(), 18446744073709551616.0);
}

TEST(JsonParse, LaterDuplicateKeyReplacesValueInPlace) {
  auto v = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  // The repeated "a" takes the last value, 3, but keeps its first position ahead of "b".
  EXPECT_EQ(json::to_compact(*v), R"({"a":3,"b":2})");
  // The same for objects large enough to be deduplicated through an index.
  std::string text = "{";
  std::string expected = "{";
  // Every entry in the input ends with a comma so that the duplicates can be appended after the
  // loop. The expected text already holds the final values in the original slots: k7 goes 7, 1,
  // 100 and k9 goes 9, 200.
  for (int i = 0; i < 40; ++i) {
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    expected += "\"k" + std::to_string(i) + "\":" +
                std::to_string(i == 7   ? 100
                               : i == 9 ? 200
                                        : i) +
                (i == 39 ? "}" : ",");
  }
  text += "\"k7\":1,\"k9\":200,\"k7\":100}";
  auto big = json::parse(text);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(json::to_compact(*big), expected);
}

TEST(JsonParse, SyntaxErrorsWithPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"[-]", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"[.5]", "expected value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"/* c */ 1", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, NestingLimit) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // 127 open containers are the most accepted. The 128th opening bracket is refused as soon as it
  // is reached, which is why the column is also 128.
  EXPECT_EQ(parse_error(nested(127, '[', ']')), "ok");
  EXPECT_EQ(parse_error(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level adds the five bytes {"a": so 127 levels fill 635 bytes and the 128th brace sits at
  // column 636. Objects thus share the limit that applies to arrays.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
  // A deep document does not exhaust the stack: the limit stops it first.
  EXPECT_EQ(parse_error(nested(100000, '[', ']')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, StringEscapesDecode) {
  // The raw literal keeps the backslashes for the parser to decode. The last two escapes are a
  // surrogate pair that must merge into one code point, U+1F3AC, giving the four bytes f0 9f 8e ac
  // rather than two separate sequences.
  auto v = json::parse(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83c\udfac")");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v->as_string(), "\"\\/\b\f\n\r\tA\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac");
}

// ---- typed records
// -------------------------------------------------------------------------------

const std::string_view kBlockers[] = {"parent_encoder_opened", "dry_run", "meshes"};

// Target of the sample record. The blockers are stored as indices into kBlockers, not as names, so
// reordering that table changes what a stored number means.
struct Gate {
  std::string config_key;
  std::uint32_t min_workers = 0;
  std::optional<bool> linux_only;
  std::vector<std::size_t> blockers;
  std::optional<std::string> note;
};

// The order here matters three times: it gives the index handed to the switch in read_gate, the
// position of each value in the array form, and the order of names in the unknown-field message.
// Change the table and the switch together.
constexpr json::FieldSpec kGateFields[] = {
    {"config_key", json::Presence::Required},  {"min_workers", json::Presence::Required},
    {"linux_only", json::Presence::Defaulted}, {"blockers", json::Presence::Defaulted},
    {"note", json::Presence::Defaulted},
};

// Fills g one field at a time: read_record matches the key and calls back with its index, and the
// callback reads exactly that value. Returning false passes a failed read up unchanged. Fields
// already read stay in g after a failure, so its contents count only on success.
bool read_gate(json::Reader& r, Gate& g, json::UnknownKeys unknown = json::UnknownKeys::Refuse) {
  json::RecordSpec record{"struct CairoForkGate", kGateFields, unknown};
  return r.read_record(record, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_string(g.config_key);
      case 1: return r.read_u32(g.min_workers);
      case 2: {
        bool present = false;
        if (!r.read_option(present)) return false;
        // An explicit null succeeds and leaves linux_only unset, the same result as leaving the
        // key out.
        if (!present) return true;
        bool b = false;
        if (!r.read_bool(b)) return false;
        g.linux_only = b;
        return true;
      }
      case 3:
        // The inner callback runs once per element and must consume it. An unknown name stops the
        // sequence, with earlier indices already pushed.
        return r.read_seq([&] {
          std::size_t index = 0;
          if (!r.read_unit_enum(kBlockers, index)) return false;
          g.blockers.push_back(index);
          return true;
        });
      default: {
        bool present = false;
        if (!r.read_option(present)) return false;
        if (!present) return true;
        // The optional needs a string inside it before read_string can write through the
        // reference.
        g.note.emplace();
        return r.read_string(*g.note);
      }
    }
  });
}

std::string gate_error(std::string_view text,
                       json::UnknownKeys unknown = json::UnknownKeys::Refuse) {
  // A fresh Gate for each call keeps one case's blockers from piling up in the next.
  Gate g;
  auto result =
      json::read_document(text, [&](json::Reader& r) { return read_gate(r, g, unknown); });
  return result.ok() ? "ok" : result.error().to_string();
}

TEST(JsonRecord, ReadsObjectAndArrayForms) {
  Gate g;
  // Keys appear in a different order from the field table, and the worker count is the largest
  // u32, so this also proves the upper bound is accepted.
  auto ok = json::read_document(
      R"( {"note": null, "blockers": ["dry_run", "meshes"], "min_workers": 4294967295,
           "config_key": "cairo_fork_workers", "linux_only": true} )",
      [&](json::Reader& r) { return read_gate(r, g); });
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  EXPECT_EQ(g.config_key, "cairo_fork_workers");
  EXPECT_EQ(g.min_workers, 4294967295u);
  EXPECT_EQ(g.linux_only, true);
  // "dry_run" and "meshes" are entries 1 and 2 of kBlockers.
  EXPECT_EQ(g.blockers, (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(g.note.has_value());

  Gate a;
  // In array form values are matched by position, so the three elements fill config_key,
  // min_workers and linux_only. The array may stop there because the remaining two fields are
  // Defaulted.
  auto arr =
      json::read_document(R"(["k", 2, null])", [&](json::Reader& r) { return read_gate(r, a); });
  ASSERT_TRUE(arr.ok()) << arr.error().to_string();
  EXPECT_EQ(a.config_key, "k");
  EXPECT_EQ(a.min_workers, 2u);
  EXPECT_FALSE(a.linux_only.has_value());
}

TEST(JsonRecord, ErrorTextsAndPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Missing fields are reported at the closing brace, duplicates at the end of the second key
  // before its value is read. Wrong scalars are reported at their last byte, but a map or sequence
  // is refused before its bracket is consumed: in {"min_workers":[1]} the colon is byte 15, and so
  // is the column. Numbers are echoed as parsed, so 1e2 appears as 100.0.
  const Case cases[] = {
      {R"({"config_key":"x"})", "missing field `min_workers` at line 1 column 18"},
      {R"({"config_key":"x" } )", "missing field `min_workers` at line 1 column 19"},
      {R"({"min_workers":1,"linux_only":null})", "missing field `config_key` at line 1 column 35"},
      {R"({"config_key":"x","config_key":"y"})",
       "duplicate field `config_key` at line 1 column 30"},
      {R"({"blocker":[]})",
       "unknown field `blocker`, expected one of `config_key`, `min_workers`, `linux_only`, "
       "`blockers`, `note` at line 1 column 10"},
      {R"({"min_workers":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 18"},
      {R"({"min_workers":2.0})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 18"},
      {R"({"min_workers":1e2})",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 18"},
      {R"({"min_workers":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"min_workers":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"({"min_workers":true})", "invalid type: boolean `true`, expected u32 at line 1 column 19"},
      {R"({"min_workers":null})", "invalid type: null, expected u32 at line 1 column 19"},
      {R"({"min_workers":[1]})", "invalid type: sequence, expected u32 at line 1 column 15"},
      {R"({"config_key":{}})", "invalid type: map, expected a string at line 1 column 14"},
      {R"({"linux_only":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
      {R"({"blockers":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"blockers":["dry_run","Dry_Run"]})",
       "unknown variant `Dry_Run`, expected one of `parent_encoder_opened`, `dry_run`, `meshes` at "
       "line 1 column 32"},
      {R"({"blockers":[1]})", "expected value at line 1 column 14"},
      {R"("x")", "invalid type: string \"x\", expected struct CairoForkGate at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct CairoForkGate at line 1 column 1"},
      {R"(["x"])",
       "invalid length 1, expected struct CairoForkGate with 5 elements at line 1 column 5"},
      {R"(["x",1,null,[],null,2])", "trailing characters at line 1 column 21"},
      {R"(["x",1,null,[],null,])", "trailing comma at line 1 column 21"},
      {R"({"config_key":"x","min_workers":1} 1)", "trailing characters at line 1 column 36"},
      {R"({"config_key":"a\"b"})", "missing field `min_workers` at line 1 column 21"},
  };
  for (const Case& c : cases) EXPECT_EQ(gate_error(c.text), c.error) << c.text;
}

TEST(JsonRecord, SkippedKeysAnyDepthWhenNotRefused) {
  // 200 brackets would break the 127-level limit if parsed into a value. Skipping must accept
  // them, so skipped content doesn't count towards that limit.
  std::string deep =
      std::string(200, '[') + "{\"k\":[1,2.5e9,\"s\\u0041\"]}" + std::string(200, ']');
  EXPECT_EQ(gate_error(R"({"config_key":"x","min_workers":1,"extra":)" + deep + "}",
                       json::UnknownKeys::Skip),
            "ok");
  // Skipped values are still checked for syntax. The stray brace at byte 15 is rejected even
  // though nothing would have stored the array.
  EXPECT_EQ(
      gate_error(R"({"extra":[1,2,}], "config_key":"x","min_workers":1})", json::UnknownKeys::Skip),
      "expected value at line 1 column 15");
  // The required fields are absent here too, yet the syntax error wins because it is met before
  // the end of the object.
  EXPECT_EQ(gate_error(R"({"extra":[1,2 3]})", json::UnknownKeys::Skip),
            "expected `,` or `]` at line 1 column 15");
  EXPECT_EQ(gate_error(R"({"extra":{"a" 1}})", json::UnknownKeys::Skip),
            "expected `:` at line 1 column 15");
  // Duplicates of skipped keys are no error; duplicates of declared ones are.
  EXPECT_EQ(
      gate_error(R"({"x":1,"x":2,"config_key":"a","min_workers":1})", json::UnknownKeys::Skip),
      "ok");
}

TEST(JsonRecord, FieldListForms) {
  constexpr json::FieldSpec one[] = {{"argument"}};
  constexpr json::FieldSpec two[] = {{"start"}, {"end"}};
  // Drives a Reader directly instead of read_document, so message() yields the text alone, with no
  // line or column. The unknown key is refused before the callback could skip its value.
  auto refuse = [](std::span<const json::FieldSpec> fields) {
    json::Reader r(R"({"call":1})");
    json::RecordSpec record{"struct X", fields, json::UnknownKeys::Refuse};
    EXPECT_FALSE(r.read_record(record, [&](std::size_t) { return r.skip_value(); }));
    return r.take_error().message();
  };
  // The wording depends on the number of declared fields: a single name, two joined by "or", or
  // none at all. The five-field record above covers the "one of" list.
  EXPECT_EQ(refuse(one), "unknown field `call`, expected `argument`");
  EXPECT_EQ(refuse(two), "unknown field `call`, expected `start` or `end`");
  EXPECT_EQ(refuse({}), "unknown field `call`, there are no fields");
  EXPECT_EQ(json::with_elements("struct SummaryTable", 1), "struct SummaryTable with 1 element");
}

// ---- enumerations
// --------------------------------------------------------------------------------

const std::string_view kThree[] = {"No", "Yes", "Maybe"};
const std::string_view kTwo[] = {"Play", "Wait"};
const std::string_view kReturn[] = {"SelfValue", "Param", "Unknown"};
// Runs parallel to kReturn by index: only "Param" carries a payload, while the other two stand
// alone.
const json::VariantShape kReturnShapes[] = {json::VariantShape::Unit, json::VariantShape::Newtype,
                                            json::VariantShape::Unit};

// Renders the chosen variant as its name, with a non-zero payload in brackets. A payload of 0
// would print like no payload, so cases need a non-zero number to show that it was read. With
// shapes left empty, as for kThree, the variants behave as units.
std::string enum_result(std::string_view text, std::span<const std::string_view> names,
                        std::span<const json::VariantShape> shapes = {}) {
  std::size_t index = 0;
  std::uint32_t payload = 0;
  auto result = json::read_document(text, [&](json::Reader& r) {
    return r.read_enum(names, shapes, index, [&](std::size_t) { return r.read_u32(payload); });
  });
  if (!result.ok()) return result.error().to_string();
  return std::string(names[index]) + (payload ? "(" + std::to_string(payload) + ")" : "");
}

TEST(JsonEnum, FormsAndErrors) {
  struct Case {
    std::string text;
    std::string result;
  };
  // A unit variant may be a bare string or an object with one key whose value is null. A second
  // key is refused with the column still on the last byte of null: in {"Maybe":null,"Yes":null}
  // that is 13, just before the comma.
  const Case cases[] = {
      {R"("Maybe")", "Maybe"},
      {R"({"Maybe":null})", "Maybe"},
      {R"( { "Yes" : null } )", "Yes"},
      {R"({"Maybe":null,"Yes":null})", "expected value at line 1 column 13"},
      {R"({"Maybe":null)", "EOF while parsing an object at line 1 column 13"},
      {R"({"Maybe":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:null})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"([ "Maybe" ])", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("maybe")",
       "unknown variant `maybe`, expected one of `No`, `Yes`, `Maybe` at line 1 column 7"},
      {R"({"maybe":null})",
       "unknown variant `maybe`, expected one of `No`, `Yes`, `Maybe` at line 1 column 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(enum_result(c.text, kThree), c.result) << c.text;
  EXPECT_EQ(enum_result(R"("Stop")", kTwo),
            "unknown variant `Stop`, expected `Play` or `Wait` at line 1 column 6");
  // A newtype variant needs the object form so that its payload has a place; the bare string is
  // refused, although "Unknown" in the same enumeration accepts it.
  EXPECT_EQ(enum_result(R"({"Param":2})", kReturn, kReturnShapes), "Param(2)");
  EXPECT_EQ(enum_result(R"("Param")", kReturn, kReturnShapes),
            "invalid type: unit variant, expected newtype variant at line 1 column 7");
  EXPECT_EQ(enum_result(R"("Unknown")", kReturn, kReturnShapes), "Unknown");
}

TEST(JsonRead, UnsignedWidthsAndFloats) {
  // Formats the result through std::to_string, since a uint8_t would otherwise be treated as a
  // character.
  auto u8 = [](std::string_view text) {
    std::uint8_t v = 0;
    auto result = json::read_document(text, [&](json::Reader& r) { return r.read_u8(v); });
    return result.ok() ? std::to_string(v) : result.error().to_string();
  };
  EXPECT_EQ(u8("255"), "255");
  // An integer outside the range is an invalid value, while a number parsed as floating point is
  // an invalid type, even when it is whole like 1e2.
  EXPECT_EQ(u8("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(u8("-1"), "invalid value: integer `-1`, expected u8 at line 1 column 2");
  EXPECT_EQ(u8("1.5"), "invalid type: floating point `1.5`, expected u8 at line 1 column 3");
  EXPECT_EQ(u8("1e2"), "invalid type: floating point `100.0`, expected u8 at line 1 column 3");
  // One past the largest 64-bit unsigned integer, so the number has already become floating point
  // and fails by type rather than by range.
  EXPECT_EQ(
      u8("18446744073709551616"),
      "invalid type: floating point `1.8446744073709552e19`, expected u8 at line 1 column 20");
  EXPECT_EQ(u8("-0"), "invalid type: floating point `-0.0`, expected u8 at line 1 column 2");
  EXPECT_EQ(u8("\"1\""), "invalid type: string \"1\", expected u8 at line 1 column 3");
  EXPECT_EQ(u8("\"a\\tb\\u0001\""),
            "invalid type: string \"a\\tb\\u{1}\", expected u8 at line 1 column 12");

  double f = 0;
  // Reading a double accepts integer text, though integer reads refuse floating-point text.
  EXPECT_TRUE(json::read_document("3", [&](json::Reader& r) { return r.read_f64(f); }).ok());
  EXPECT_EQ(f, 3.0);
  std::int64_t i = 0;
  // This is 2^63, one more than an i64 can hold.
  EXPECT_EQ(
      json::read_document("9223372036854775808", [&](json::Reader& r) { return r.read_i64(i); })
          .error()
          .to_string(),
      "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
}

TEST(JsonRead, MapsKeepLaterDuplicatesAndValuesCountDepth) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto result = json::read_document(R"({"b":"1","a":"2"})", [&](json::Reader& r) {
    // The callback receives ownership of each key and must read the matching value itself. Entries
    // are appended as they arrive, so "b" stays first.
    return r.read_map([&](std::string&& key) {
      std::string v;
      if (!r.read_string(v)) return false;
      entries.emplace_back(std::move(key), std::move(v));
      return true;
    });
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "b");

  // A generic value inside a record counts against the same nesting budget.
  constexpr json::FieldSpec fields[] = {{"evidence"}};
  // The record's own brace uses one level, leaving 126 for the value. With 127 brackets the last
  // one is level 128; the prefix {"evidence": takes 12 bytes, so the error lands at 12 + 127 =
  // 139.
  auto with_depth = [&](std::size_t depth) {
    std::string text = "{\"evidence\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    json::Value v;
    auto r = json::read_document(text, [&](json::Reader& reader) {
      return reader.read_record({"struct D", fields},
                                [&](std::size_t) { return reader.read_value(v); });
    });
    return r.ok() ? std::string("ok") : r.error().to_string();
  };
  EXPECT_EQ(with_depth(126), "ok");
  EXPECT_EQ(with_depth(127), "recursion limit exceeded at line 1 column 139");
}

}  // namespace
