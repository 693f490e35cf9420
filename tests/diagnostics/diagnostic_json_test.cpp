/*
 * Pins the JSON form of diagnostics in both directions: the exact text written, and what the
 * reader accepts, defaults or rejects. Most tests start from `minimal()`, whose compact form is
 * `kMinimalCompact`. That text is also the base from which `with_member` builds altered input, so
 * a change to the format has to be carried into both.
 */
#include "diagnostics/diagnostic_json.hpp"

#include <gtest/gtest.h>

namespace vesk::rules {
namespace {

namespace json = util::json;

// Sets only the plain members and leaves the optional ones and the lists untouched, so the tests
// can tell members that are omitted from those written empty.
Diagnostic minimal() {
  Diagnostic d;
  d.rule_id = "MLC101";
  d.severity = Severity::Error;
  d.confidence = Confidence::Certain;
  d.path = "scenes/intro.py";
  d.span = {{3, 5}, {3, 17}};
  d.message = "play() without animations";
  return d;
}

// The writer puts its output into `text`, which is therefore declared before it and outlives it.
std::string compact(const Diagnostic& d) {
  std::string text;
  json::Writer out(text, json::Writer::Layout::Compact);
  d.serialize(out);
  return text;
}

std::string pretty(const Diagnostic& d) {
  std::string text;
  json::Writer out(text, json::Writer::Layout::Pretty, "  ");
  d.serialize(out);
  return text;
}

Result<std::vector<Diagnostic>, json::Error> read(std::string_view text) {
  return diagnostics_from_json(text);
}

// `evidence`, `applicable_profiles` and `fix` are written even when empty, whereas an absent
// explanation, related location or cost leaves no member at all. The adjacent raw strings join
// into one line without spaces.
const char* kMinimalCompact =
    R"({"rule_id":"MLC101","severity":"error","confidence":"certain","path":"scenes/intro.py",)"
    R"("span":{"start":{"line":3,"column":5},"end":{"line":3,"column":17}},)"
    R"("message":"play() without animations","evidence":{},"applicable_profiles":[],"fix":null})";

TEST(DiagnosticJson, MinimalDiagnosticOmitsAbsentMembers) {
  EXPECT_EQ(compact(minimal()), kMinimalCompact);
}

TEST(DiagnosticJson, AllMembersInDeclaredOrder) {
  Diagnostic d = minimal();
  d.severity = Severity::Info;
  d.confidence = Confidence::Medium;
  d.explanation = "Because.";
  d.related_locations.push_back({"lib/a.py", {{1, 1}, {1, 4}}, "defined here"});
  // Evidence keys are inserted as value, threshold, confirmed but come out sorted, and the nested
  // `b` and `a` swap places too. The diagnostic's own members keep their fixed order instead.
  d.evidence.insert_or_assign("value", 3);
  d.evidence.insert_or_assign("threshold", 2.5);
  json::Object nested;
  nested.insert_or_assign("b", true);
  nested.insert_or_assign("a", nullptr);
  d.evidence.insert_or_assign("confirmed", nested);
  json::Object cost;
  cost.insert_or_assign("state_path", json::Array{"x", "y"});
  cost.insert_or_assign("frames", -1);
  d.estimated_cost = cost;
  d.applicable_profiles = {"draft", "final"};
  d.fix = Fix{Applicability::Unsafe, "replace it", {{"scenes/intro.py", {{3, 5}, {3, 6}}, "x"}}};
  EXPECT_EQ(compact(d),
            R"({"rule_id":"MLC101","severity":"info","confidence":"medium",)"
            R"("path":"scenes/intro.py",)"
            R"("span":{"start":{"line":3,"column":5},"end":{"line":3,"column":17}},)"
            R"("message":"play() without animations","explanation":"Because.",)"
            R"("related_locations":[{"path":"lib/a.py","span":{"start":{"line":1,"column":1},)"
            R"("end":{"line":1,"column":4}},"message":"defined here"}],)"
            R"("evidence":{"confirmed":{"a":null,"b":true},"threshold":2.5,"value":3},)"
            R"("estimated_cost":{"frames":-1,"state_path":["x","y"]},)"
            R"("applicable_profiles":["draft","final"],)"
            R"("fix":{"applicability":"unsafe","message":"replace it","edits":[{"path":)"
            R"("scenes/intro.py","span":{"start":{"line":3,"column":5},"end":{"line":3,)"
            R"("column":6}},"replacement":"x"}]}})");
}

TEST(DiagnosticJson, PrettyLayout) {
  Diagnostic d = minimal();
  d.related_locations.push_back({"a.py", {{1, 1}, {1, 1}}, "here"});
  // Empty objects and arrays stay on one line as `{}` and `[]`, and no newline follows the last
  // brace.
  EXPECT_EQ(pretty(d), R"({
  "rule_id": "MLC101",
  "severity": "error",
  "confidence": "certain",
  "path": "scenes/intro.py",
  "span": {
    "start": {
      "line": 3,
      "column": 5
    },
    "end": {
      "line": 3,
      "column": 17
    }
  },
  "message": "play() without animations",
  "related_locations": [
    {
      "path": "a.py",
      "span": {
        "start": {
          "line": 1,
          "column": 1
        },
        "end": {
          "line": 1,
          "column": 1
        }
      },
      "message": "here"
    }
  ],
  "evidence": {},
  "applicable_profiles": [],
  "fix": null
})");
}

TEST(DiagnosticJson, StringEscapes) {
  Diagnostic d = minimal();
  // The space after `\x1F` ends the hex escape; without it the `e` of "end" would be read as
  // another hex digit.
  d.message = "tab\there \"quoted\" caf\xC3\xA9 a/b \x1F end";
  std::string text = compact(d);
  // Control characters and quotes are escaped, while the slash and the two UTF-8 bytes of "é" pass
  // through unchanged. Those bytes sit in an ordinary literal because a raw string would not
  // interpret `\xC3`.
  EXPECT_NE(text.find(R"("message":"tab\there \"quoted\" caf)"
                      "\xC3\xA9"
                      R"( a/b \u001f end")"),
            std::string::npos)
      << text;
}

TEST(DiagnosticJson, ListForms) {
  EXPECT_EQ(diagnostics_to_compact_json({}), "[]");
  std::vector<Diagnostic> two = {minimal(), minimal()};
  EXPECT_EQ(diagnostics_to_compact_json(two),
            std::string("[") + kMinimalCompact + "," + kMinimalCompact + "]");
}

TEST(DiagnosticJson, RoundTripKeepsTheText) {
  Diagnostic d = minimal();
  // An empty explanation is present, not absent, and must still be there after reading.
  d.explanation = "";
  d.evidence.insert_or_assign("count", 12);
  d.evidence.insert_or_assign("ratio", 0.5);
  // A whole number stored as a float has to be read back as a float, so its text must differ from
  // that of the integer 2.
  d.evidence.insert_or_assign("whole", 2.0);
  d.evidence.insert_or_assign("negative", -7);
  d.evidence.insert_or_assign("names", json::Array{"a", 1, nullptr, json::Object()});
  json::Object cost;
  cost.insert_or_assign("seconds", 1e21);
  d.estimated_cost = cost;
  d.fix = Fix{Applicability::Safe, "m", {}};
  std::vector<Diagnostic> list = {d, minimal()};
  std::string text = diagnostics_to_compact_json(list);
  auto back = read(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // Writing the parsed list again and comparing the text covers every member at once; the checks
  // below look at the types that text alone does not show.
  EXPECT_EQ(diagnostics_to_compact_json(back.value()), text);
  ASSERT_EQ(back.value().size(), 2u);
  EXPECT_EQ(back.value()[0].explanation, std::optional<std::string>(""));
  EXPECT_TRUE(back.value()[0].evidence.find("whole")->as_float() != nullptr);
  EXPECT_TRUE(back.value()[0].evidence.find("count")->as_unsigned() != nullptr);
}

TEST(DiagnosticJson, ReadingDefaultsAndSkips) {
  const char* text = R"([ {"note": {"deep": [1, {"x": null}]}, "rule_id": "MLC001",
      "severity": "warning", "confidence": "certain", "path": "a.py",
      "span": {"end": [1, 2], "start": {"column": 1, "line": 1, "extra": true}},
      "message": "m", "applicable_profiles": [], "explanation": null, "fix": null,
      "estimated_cost": null} ]  )";
  auto back = read(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  ASSERT_EQ(back.value().size(), 1u);
  const Diagnostic& d = back.value()[0];
  EXPECT_EQ(d.rule_id, "MLC001");
  EXPECT_EQ(d.severity, Severity::Warning);
  EXPECT_EQ(d.span, (source::SourceSpan{{1, 1}, {1, 2}}));
  // `evidence` and `related_locations` are missing from the input and become empty, while an
  // explicit null for the explanation, cost or fix reads as absent.
  EXPECT_TRUE(d.evidence.empty());
  EXPECT_TRUE(d.related_locations.empty());
  EXPECT_FALSE(d.explanation.has_value());
  EXPECT_FALSE(d.estimated_cost.has_value());
  EXPECT_FALSE(d.fix.has_value());
}

// A valid stored diagnostic with one member replaced (or removed, for an empty value).
std::string with_member(std::string_view key, std::string_view value) {
  json::Object object;
  auto base = json::parse(kMinimalCompact);
  EXPECT_TRUE(base.ok());
  std::string out = "[{";
  bool first = true;
  bool replaced = false;
  for (const auto& [k, v] : *base.value().as_object()) {
    std::string member_value = json::to_compact(v);
    if (k == key) {
      // Set before the removal check, so a removed member is not taken for an unknown one and
      // appended below.
      replaced = true;
      // Skips ahead of the comma logic, so a removed member leaves no stray comma, even when it
      // comes first.
      if (value.empty()) continue;
      member_value = std::string(value);
    }
    if (!first) out += ",";
    first = false;
    out += "\"" + k + "\":" + member_value;
  }
  // Members that `kMinimalCompact` omits, such as `related_locations` and `estimated_cost`, are
  // never met in the loop and go at the end.
  if (!replaced && !value.empty()) out += ",\"" + std::string(key) + "\":" + std::string(value);
  return out + "}]";
}

TEST(DiagnosticJson, ReadingErrors) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Names of severities, confidences and applicabilities are matched with their case. Null is
  // refused for `evidence` and the two lists, although leaving out `evidence` or
  // `related_locations` is allowed. The duplicate `rule_id` is reported even though other required
  // members are missing too.
  const std::vector<Case> cases = {
      {with_member("applicable_profiles", ""), "missing field `applicable_profiles`"},
      {with_member("span", ""), "missing field `span`"},
      {with_member("severity", "\"Error\""), "unknown variant `Error`"},
      {with_member("severity", "\"fatal\""), "unknown variant `fatal`"},
      {with_member("confidence", "\"HIGH\""), "unknown variant `HIGH`"},
      {with_member("evidence", "null"), "invalid type: null"},
      {with_member("related_locations", "null"), "invalid type: null"},
      {with_member("applicable_profiles", "null"), "invalid type: null"},
      {with_member("applicable_profiles", "[1]"), "invalid type: integer `1`"},
      {with_member("estimated_cost", "3"), "invalid type: integer `3`"},
      {with_member("fix", R"({"applicability":"safe","message":"m"})"), "missing field `edits`"},
      {with_member("fix", R"({"applicability":"Safe","message":"m","edits":[]})"),
       "unknown variant `Safe`"},
      {with_member("fix", R"({"applicability":"safe","message":"m","edits":[{"path":"a",)"
                          R"("span":{"start":[1,1],"end":[1,1]}}]})"),
       "missing field `replacement`"},
      {with_member("span", R"({"start":{"line":1},"end":[1,1]})"), "missing field `column`"},
      {with_member("span", R"({"start":{"line":-1,"column":1},"end":[1,1]})"), "invalid value"},
      {with_member("span", R"({"start":[1],"end":[1,1]})"),
       "struct SourcePosition with 2 elements"},
      {R"([{"rule_id":"A","rule_id":"B"}])", "duplicate field `rule_id`"},
      {std::string(kMinimalCompact), "invalid type: map"},
      {std::string("[") + kMinimalCompact + "] x", "trailing characters"},
      {"[", "EOF while parsing"},
      {"", "EOF while parsing"},
  };
  for (const auto& c : cases) {
    auto result = read(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    // Only a part of the message is compared, so the reader may add further detail around it.
    EXPECT_NE(result.error().to_string().find(c.message_part), std::string::npos)
        << c.text << "\n  got: " << result.error().to_string();
  }
}

TEST(DiagnosticJson, NestingLimit) {
  // The outer array is level 1, the diagnostic object level 2, evidence level 3.
  auto nested = [](int levels) {
    // The brackets begin at level 4, so the depth is 3 + `levels`: 124 gives 127 and is accepted,
    // 125 gives 128 and is refused.
    std::string value;
    for (int i = 0; i < levels; ++i) value += "[";
    for (int i = 0; i < levels; ++i) value += "]";
    return with_member("evidence", "{\"v\":" + value + "}");
  };
  EXPECT_TRUE(read(nested(124)).ok());  // 127 levels in all
  auto too_deep = read(nested(125));    // 128 levels
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().to_string().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace vesk::rules
