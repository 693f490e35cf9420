// The patch request reader and its form checks: every message text, and the positions that
// matter to a client (errors of the operation's members are placed after the operation).

#include <gtest/gtest.h>

#include <string>

#include "source_bridge/request.hpp"

namespace {

namespace sb = vesk::source_bridge;

// As long as a SHA-256 in hex. The constants below are built from it, so it must stay first:
// globals in one source file are initialised in order of definition.
const std::string kHex(64, 'a');
const std::string kSnapshot = "snapshot:sf0:" + kHex;
const std::string kObject = "object:sf0:" + kHex;
const std::string kHash = "sha256:" + kHex;

// Pastes the operation in as raw JSON, so a caller can pass broken or wrongly typed values. The
// closing brace is the last byte of the request, which the position checks count on.
std::string request_with(const std::string& operation) {
  return R"({"schema_version":0,"snapshot_id":")" + kSnapshot + R"(","target_id":")" + kObject +
         R"(","operation":)" + operation + "}";
}

std::string call_json(const std::string& range = R"({"start":3,"end":9})") {
  return R"({"path":"s.py","raw_content_hash":")" + kHash + R"(","utf8_byte_range":)" + range +
         "}";
}

// Each parameter is raw JSON: a string value needs its own quotes, as in the default replacement,
// and null or a number can be passed in its place.
std::string replace_op(const std::string& argument, const std::string& call = call_json(),
                       const std::string& replacement = R"("2")") {
  return R"({"kind":"replace-literal-argument","call":)" + call + R"(,"argument":)" + argument +
         R"(,"replacement":)" + replacement + "}";
}

// A text that reads without error gives a marker that no expected message equals, so a case that
// should fail shows up as a mismatch instead of a call to error() on a success.
std::string error_of(const std::string& text) {
  auto read = sb::read_patch_request(text);
  if (read.ok()) return "(read)";
  return read.error();
}

// The message without " at line L column C".
std::string message_of(const std::string& text) {
  std::string e = error_of(text);
  // Searches from the end, so that the same words in input quoted earlier in the message aren't
  // cut.
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

TEST(PatchRequestReader, ReadsEveryOperationInObjectAndArrayForms) {
  // The kind comes after the argument here: the object form doesn't need it first.
  auto shift = sb::read_patch_request(request_with(R"({"argument":"UP","kind":"insert-shift-chain"})"));
  ASSERT_TRUE(shift.ok()) << shift.error();
  EXPECT_EQ(shift.value().operation.kind(), "insert-shift-chain");
  EXPECT_EQ(*shift.value().operation.shift_argument(), "UP");
  EXPECT_EQ(shift.value().snapshot_id, kSnapshot);

  // The whole request as arrays, nested records and the operation included.
  auto arrays = sb::read_patch_request(
      "[0, \"" + kSnapshot + "\", \"" + kObject + "\", [\"replace-literal-argument\", [\"s.py\", \"" +
      kHash + "\", [3, 9]], {\"keyword\": \"run_time\"}, \"2\"]]");
  ASSERT_TRUE(arrays.ok()) << arrays.error();
  auto objects = sb::read_patch_request(request_with(replace_op(R"({"keyword":"run_time"})")));
  ASSERT_TRUE(objects.ok()) << objects.error();
  // Array elements go by position: version, snapshot, target, operation, and within the operation
  // kind, call, argument, replacement. The selector stays an object even there, since an array
  // selector is refused in the catalogue below.
  EXPECT_EQ(arrays.value(), objects.value());
  const auto& op =
      std::get<sb::PatchOperation::ReplaceLiteralArgument>(objects.value().operation.value);
  EXPECT_EQ(op.call.utf8_byte_range, (sb::ByteRange{3, 9}));
  EXPECT_EQ(std::get<sb::ArgumentSelector::Keyword>(op.argument.value).keyword, "run_time");

  // The largest 64-bit value must survive exactly; read through a double it would round up to
  // 2^64.
  auto position = sb::read_patch_request(
      request_with(replace_op(R"({"position":18446744073709551615})")));
  ASSERT_TRUE(position.ok()) << position.error();
  EXPECT_EQ(std::get<sb::ArgumentSelector::Position>(
                std::get<sb::PatchOperation::ReplaceLiteralArgument>(position.value().operation.value)
                    .argument.value)
                .position,
            18446744073709551615ULL);
}

TEST(PatchRequestReader, MessageCatalogue) {
  const std::string root_fields =
      "expected one of `schema_version`, `snapshot_id`, `target_id`, `operation`";
  const std::string kinds =
      "expected one of `replace-literal-argument`, `modify-existing-shift`, `insert-shift-chain`";
  // A selector has no kind member, and a bad one gives this single text whatever is wrong: a
  // position of 2.0, a position of -1 and two keys at once all read the same.
  const std::string selector = "data did not match any variant of untagged enum ArgumentSelector";
  struct Case {
    std::string text;
    std::string message;
  };
  // Each input gives one message. A number out of range is an invalid value (256), a number of the
  // wrong sort an invalid type (1.5). A repeated field is reported ahead of missing ones. Array
  // lengths of an operation leave out the kind, so an array holding just "insert-shift-chain" has
  // length 0. Depth comes before field names: 130 brackets under the unknown member x give the
  // recursion error, not an unknown field. A byte order mark isn't skipped.
  const Case cases[] = {
      {"\"x\"", "invalid type: string \"x\", expected struct PatchRequest"},
      {"{\"schema_version\":0,\"comment\":1}", "unknown field `comment`, " + root_fields},
      {"{\"schema_version\":0,\"schema_version\":0}", "duplicate field `schema_version`"},
      {"{\"schema_version\":0}", "missing field `snapshot_id`"},
      {"{\"schema_version\":256}", "invalid value: integer `256`, expected u8"},
      {"{\"schema_version\":1.5}", "invalid type: floating point `1.5`, expected u8"},
      {"{\"schema_version\":\"0\"}", "invalid type: string \"0\", expected u8"},
      {"{\"snapshot_id\":5}", "invalid type: integer `5`, expected a string"},
      {"[0]", "invalid length 1, expected struct PatchRequest with 4 elements"},
      {request_with("5"), "invalid type: integer `5`, expected internally tagged enum PatchOperation"},
      {request_with("{\"argument\":\"UP\"}"), "missing field `kind`"},
      {request_with("[]"), "missing field `kind`"},
      {request_with("{\"kind\":\"delete\"}"), "unknown variant `delete`, " + kinds},
      {request_with("{\"kind\":7}"), "invalid type: integer `7`, expected variant identifier"},
      {request_with("{\"kind\":\"insert-shift-chain\",\"kind\":\"insert-shift-chain\"}"),
       "duplicate field `kind`"},
      {request_with("{\"kind\":\"insert-shift-chain\",\"call\":1,\"argument\":\"UP\"}"),
       "unknown field `call`, expected `argument`"},
      {request_with("{\"kind\":\"modify-existing-shift\",\"argument\":\"UP\",\"argument\":\"UP\"}"),
       "duplicate field `argument`"},
      {request_with("{\"kind\":\"insert-shift-chain\"}"), "missing field `argument`"},
      {request_with("{\"kind\":\"insert-shift-chain\",\"argument\":[1]}"),
       "invalid type: sequence, expected a string"},
      {request_with("[\"insert-shift-chain\"]"),
       "invalid length 0, expected struct variant PatchOperation::InsertShiftChain with 1 element"},
      {request_with("[\"modify-existing-shift\",\"UP\",\"DOWN\"]"),
       "invalid length 2, expected 1 element in sequence"},
      {request_with("[\"replace-literal-argument\"," + call_json() + "]"),
       "invalid length 1, expected struct variant PatchOperation::ReplaceLiteralArgument with 3 "
       "elements"},
      {request_with(replace_op("{\"position\":0}", "{\"path\":\"s.py\",\"line\":1}")),
       "unknown field `line`, expected one of `path`, `raw_content_hash`, `utf8_byte_range`"},
      {request_with(replace_op("{\"position\":0}", "{\"path\":\"s.py\",\"path\":\"t.py\"}")),
       "duplicate field `path`"},
      {request_with(replace_op("{\"position\":0}", "\"s.py\"")),
       "invalid type: string \"s.py\", expected struct RequestAnchor"},
      {request_with(replace_op("{\"position\":0}", call_json("{\"start\":1,\"end\":2,\"x\":0}"))),
       "unknown field `x`, expected `start` or `end`"},
      {request_with(replace_op("{\"position\":0}", call_json("{\"start\":-1,\"end\":2}"))),
       "invalid value: integer `-1`, expected usize"},
      {request_with(replace_op("{\"position\":0}", call_json("{\"start\":1.0,\"end\":2}"))),
       "invalid type: floating point `1.0`, expected usize"},
      {request_with(replace_op("{\"position\":0}", call_json("true"))),
       "invalid type: boolean `true`, expected struct ByteRange"},
      {request_with(replace_op("{\"position\":0}", call_json("[1,2,3]"))),
       "invalid length 3, expected 2 elements in sequence"},
      {request_with(replace_op("{\"position\":0}", call_json(), "null")),
       "invalid type: null, expected a string"},
      // Every shape of selector that is neither form gives one message.
      {request_with(replace_op("3")), selector},
      {request_with(replace_op("\"run_time\"")), selector},
      {request_with(replace_op("[0]")), selector},
      {request_with(replace_op("null")), selector},
      {request_with(replace_op("{\"position\":2.0}")), selector},
      {request_with(replace_op("{\"position\":-1}")), selector},
      {request_with(replace_op("{\"position\":0,\"keyword\":\"x\"}")), selector},
      {request_with(replace_op("{\"keyword\":\"x\",\"extra\":1}")), selector},
      // Syntax.
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {"{\"schema_version\":0,}", "trailing comma"},
      {request_with("{\"kind\":\"insert-shift-chain\",\"argument\":\"UP\"}") + " x",
       "trailing characters"},
      {request_with(std::string(200, '[') + std::string(200, ']')), "recursion limit exceeded"},
      {request_with("{\"kind\":\"insert-shift-chain\",\"x\":" + std::string(130, '[') +
                    std::string(130, ']') + "}"),
       "recursion limit exceeded"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

TEST(PatchRequestReader, Positions) {
  // The column counts bytes read on the current line, so empty input gives 0 and a byte order mark
  // stops at its first byte.
  EXPECT_EQ(error_of(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(error_of("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");
  EXPECT_EQ(error_of(request_with("[\"insert-shift-chain\",\"UP\"]") + "\n  x"),
            "trailing characters at line 2 column 3");
  // A member error inside the operation is placed after the operation value, its whitespace and
  // the request's closing brace.
  const std::string op = "{\"kind\":\"insert-shift-chain\",\"call\":1,\"argument\":\"UP\"}";
  const std::string text = request_with(op);
  // The closing brace is the last byte of this one-line text, so the column equals the text's
  // length, although the offending member sits much earlier.
  EXPECT_EQ(error_of(text), "unknown field `call`, expected `argument` at line 1 column " +
                                std::to_string(text.size()));
  const std::string before = R"({"operation":)" + op + "  \n ,\"schema_version\":0}";
  EXPECT_EQ(error_of(before), "unknown field `call`, expected `argument` at line 2 column 1");
  // An unknown kind is placed where it is read.
  const std::string unknown = request_with(R"({"kind":"delete","argument":"UP"})");
  // find() gives a zero-based offset; the six letters and the closing quote bring the number of
  // bytes read to offset + 7.
  EXPECT_EQ(error_of(unknown), "unknown variant `delete`, expected one of "
                               "`replace-literal-argument`, `modify-existing-shift`, "
                               "`insert-shift-chain` at line 1 column " +
                                   std::to_string(unknown.find("delete") + 7));
}

// A baseline that passes validation, so in the cases below a message comes from the change alone.
// It is returned by value, so each case starts afresh.
sb::PatchRequest valid_replace() {
  auto read = sb::read_patch_request(request_with(replace_op(R"({"keyword":"run_time"})")));
  EXPECT_TRUE(read.ok());
  return read.value();
}

// Returns a reference into the request, so edits through it change the request itself. std::get
// throws if the operation holds another alternative, so it suits just requests with a
// replace-literal-argument operation.
sb::PatchOperation::ReplaceLiteralArgument& replace_of(sb::PatchRequest& r) {
  return std::get<sb::PatchOperation::ReplaceLiteralArgument>(r.operation.value);
}

TEST(PatchRequestValidation, FirstFailedTestDecides) {
  // Targets may be objects, scenes or plays; an animation ID or a snapshot ID has valid hex but a
  // prefix that is refused.
  const std::string scene = "scene:sf0:" + kHex;
  const std::string play = "play:sf0:" + kHex;
  EXPECT_EQ(valid_replace().validate(), std::nullopt);

  struct Case {
    std::function<void(sb::PatchRequest&)> change;
    // Empty when the changed request is still valid.
    std::optional<std::string_view> message;
  };
  // IDs need exactly 64 lowercase hex digits: a snapshot with 63, 65 or capitals fails, as does a
  // target ending in g. An empty byte range such as 7..7 is valid, 5..4 isn't. A position has no
  // upper bound here, because validate() sees the request alone and not the call it points to.
  const Case cases[] = {
      {[](auto& r) {
         // Both fields are wrong and the message names the version, so that is tested before the
         // snapshot ID.
         r.schema_version = 1;
         r.snapshot_id = "x";
       },
       "schema_version must be 0"},
      {[](auto& r) { r.snapshot_id = "snapshot:sf0:" + std::string(64, 'A'); },
       "snapshot_id is not a StaticFacts v0 snapshot ID"},
      {[](auto& r) { r.snapshot_id = "snapshot:sf0:" + std::string(63, 'a'); },
       "snapshot_id is not a StaticFacts v0 snapshot ID"},
      {[](auto& r) { r.snapshot_id = "snapshot:sf0:" + std::string(65, 'a'); },
       "snapshot_id is not a StaticFacts v0 snapshot ID"},
      {[&](auto& r) { r.target_id = scene; }, std::nullopt},
      {[&](auto& r) { r.target_id = play; }, std::nullopt},
      {[](auto& r) { r.target_id = "animation:sf0:" + kHex; },
       "target_id is not a StaticFacts v0 entity ID"},
      {[](auto& r) { r.target_id = kSnapshot; }, "target_id is not a StaticFacts v0 entity ID"},
      {[](auto& r) { r.target_id = "object:sf0:" + std::string(63, 'a') + "g"; },
       "target_id is not a StaticFacts v0 entity ID"},
      {[](auto& r) {
         // Likewise, the path is tested before the hash.
         replace_of(r).call.path.clear();
         replace_of(r).call.raw_content_hash = "x";
       },
       "call path must not be empty"},
      {[](auto& r) { replace_of(r).call.raw_content_hash = "sha256:" + std::string(64, 'F'); },
       "call raw_content_hash is not a lowercase SHA-256"},
      {[](auto& r) { replace_of(r).call.raw_content_hash = "SHA256:" + kHex; },
       "call raw_content_hash is not a lowercase SHA-256"},
      {[](auto& r) { replace_of(r).call.utf8_byte_range = {7, 7}; }, std::nullopt},
      {[](auto& r) { replace_of(r).call.utf8_byte_range = {5, 4}; },
       "call byte range start exceeds end"},
      {[](auto& r) { replace_of(r).replacement.clear(); }, "replacement must not be empty"},
      {[](auto& r) { replace_of(r).argument.value = sb::ArgumentSelector::Position{~0ULL}; },
       std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sb::PatchRequest r = valid_replace();
    cases[i].change(r);
    EXPECT_EQ(r.validate(), cases[i].message) << "case " << i;
  }

  // Form alone is tested: ASCII letters, digits and underscore, with no digit first. The reserved
  // word class passes, while é is refused even after a valid first letter.
  const std::pair<std::string, bool> keywords[] = {
      {"run_time", true}, {"class", true},  {"_", true},        {"A9_", true},
      {"2x", false},      {"a-b", false},   {"a b", false},     {"", false},
      {"\xC3\xA9t\xC3\xA9", false},         {"x\xC3\xA9", false}};
  for (const auto& [keyword, valid] : keywords) {
    sb::PatchRequest r = valid_replace();
    replace_of(r).argument.value = sb::ArgumentSelector::Keyword{keyword};
    EXPECT_EQ(r.validate(), valid ? std::nullopt
                                  : std::optional<std::string_view>(
                                        "keyword is not a Python identifier"))
        << keyword;
  }

  // The shift argument is tested for emptiness and isn't trimmed, so a single space passes.
  for (const std::string argument : {"", " "}) {
    sb::PatchRequest r = valid_replace();
    // Swaps the whole alternative, so the baseline's call, selector and replacement are gone and
    // can't affect the result.
    r.operation.value = sb::PatchOperation::InsertShiftChain{argument};
    EXPECT_EQ(r.validate(), argument.empty() ? std::optional<std::string_view>(
                                                   "shift argument must not be empty")
                                             : std::nullopt);
  }
}

}  // namespace
